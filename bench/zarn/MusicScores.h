// Short scores of our own for the music benchmark, written as Standard MIDI
// Files, so that a General MIDI synthesiser renders each one at its own
// tempo and at the tempo divided by a stretch factor: the second rendering
// is the ground truth for stretching the first by that factor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zarn_music {

struct Note {
  int channel;   // 0-15; 9 is General MIDI's percussion channel
  int key;       // MIDI key number
  int velocity;  // 1-127
  int startMs;   // at the score's own tempo
  int lengthMs;
};

struct Score {
  std::string name;
  std::vector<std::pair<int, int>> programs;  // (channel, General MIDI program)
  std::vector<Note> notes;
  int lengthMs = 0;  // the rendering's length at the score's own tempo
};

// Solo piano, drums and bass, sustained strings, a band, marimba and harp;
// about 13 s each. Most note times lie on an 80 ms grid, which stays a
// multiple of 4 ms (192 frames at 48 kHz, three of the synthesiser's 64-frame
// blocks) at every factor the benchmark uses, so both renderings place those
// notes to the frame.
const std::vector<Score>& musicScores();

// The times (ms) at which notes start, at tempo / factor; notes within
// 10 ms of each other start together.
std::vector<double> noteOnsetsOf(const Score& score, double factor);

// A shorter version of a score: its first `lengthMs`.
Score excerptOf(const Score& score, int lengthMs);

// The score as a format-0 MIDI file with every time multiplied by `factor`
// (one tick per millisecond).
std::vector<std::uint8_t> midiFileOf(const Score& score, double factor);

}  // namespace zarn_music
