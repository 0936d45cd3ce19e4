// The source filter vaplay plays a file with: the wave source for RIFF/WAVE
// (the file's own bytes, every format the renderer takes), and for any
// other file the decoded-file source over libsndfile.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ComPtr.h"
#include "platform.h"

namespace va::vaplay {

struct PlayerSource {
  ComPtr<IBaseFilter> filter;
  const wchar_t* name = L"";
  std::vector<BYTE> format;  // the format block the source offers
  std::string problem;       // why the file cannot be played, when no filter was made
  // Where a decoded file first failed to decode, once it has.
  std::function<std::optional<REFERENCE_TIME>()> damagedAt;
  // Not RIFF/WAVE, and this build decodes nothing itself: the system's
  // filter graph manager is asked to play it.
  bool notWave = false;
  bool isWave = false;  // the wave source plays it, as stored
};

PlayerSource openSource(const std::string& path);

// Standard input as a file to play ("-"): the file it is, or a pipe copied
// to a temporary file (removed when this goes away).
struct StandardInput {
  std::string copy;
  ~StandardInput();
};
// The path to play, or empty and why in `problem`.
std::string readStandardInput(StandardInput& input, std::string& problem);

// The source for a file that is not RIFF/WAVE where this build has a
// decoder (libsndfile on Linux); `waveProblem` says why it is no WAVE file.
void openDecodedSource(const std::string& path, const std::string& waveProblem, PlayerSource& source);

}  // namespace va::vaplay
