// Renders a score with fluidsynth and the General MIDI soundfont into
// stereo 48 kHz float, cached by the MIDI file's content in a directory
// under the build tree, so that reruns render nothing.
#pragma once

#include <string>
#include <vector>

#include "MusicScores.h"

namespace zarn_music {

constexpr int kRate = 48000;

struct Stereo {
  std::vector<float> left, right;
  std::size_t frames() const { return left.size(); }
};

// Empty with `why` set when fluidsynth or the soundfont is missing or the
// rendering fails. The rendering lasts exactly factor x the score's length.
Stereo renderScore(const Score& score, double factor, std::string& why);

// The directory the renderings are kept in.
std::string renderCache();

}  // namespace zarn_music
