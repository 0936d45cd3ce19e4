// vaplay's command line.
#pragma once

#include <optional>
#include <string>

namespace va::vaplay {

struct Options {
  std::string file;
  double rate = 1.0;
  double volumeDb = 0.0;
  double balanceDb = 0.0;
  double startSeconds = 0.0;
  double startPercent = -1.0;   // --start N%: a share of the duration, when not negative
  bool renderWhenPaused = false;
  bool systemGraph = false;     // --system-graph: the system's filter graph manager builds the graph (Windows)
  bool stats = false;           // --stats: the renderer's statistics once a second, name=value
  bool showProperties = false;  // --properties: show the property page's text and switch, then exit
  std::string output;           // play into this WAV file through the virtual device
  std::string testSignal;       // --make-test-signal: write the test signal here and exit
  bool checkSoundServer = false;
  bool help = false;
  bool version = false;
};

// "1:30", "0:01:30.5", "90" or "12.5%": seconds (or the percentage in
// `percent`, seconds then 0); false for anything else.
bool parseStartTime(const std::string& text, double& seconds, double& percent);

// The options, or the one-line reason they are wrong (in `error`).
std::optional<Options> parseOptions(int argc, char** argv, std::string& error);
const char* usageText();
const char* versionText();

}  // namespace va::vaplay
