// vaplay: plays a sound file through the VaAudioRender renderer module.
#include <cstdio>

#include "Options.h"
#include "Player.h"
#include "TestSignal.h"

int main(int argc, char** argv) {
  using namespace va::vaplay;
  std::string error;
  const auto options = parseOptions(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "vaplay: %s (see vaplay --help)\n", error.c_str());
    return kBadCommandLine;
  }
  if (options->help) {
    std::fputs(usageText(), stdout);
    return kPlayed;
  }
  if (options->version) {
    std::fputs(versionText(), stdout);
    return kPlayed;
  }
  if (!options->testSignal.empty()) {
    if (writeTestSignal(options->testSignal)) return kPlayed;
    std::fprintf(stderr, "vaplay: cannot write the test signal to %s\n", options->testSignal.c_str());
    return kPlaybackFailed;
  }
  // Quiet: ./va play asks before it chooses between the server and a file.
  if (options->checkSoundServer) return prepareSoundDevice(*options, error);
  return play(*options);
}
