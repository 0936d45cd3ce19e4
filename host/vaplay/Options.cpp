#include "Options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "PlayRates.h"

namespace va::vaplay {

namespace {

bool parseNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end && *end == '\0' && std::isfinite(value);
}

}  // namespace

const char* usageText() {
  return "usage: vaplay FILE [--rate R] [--volume DB] [--balance B] [--start SECONDS]\n"
         "              [--render-when-paused] [--output FILE.wav] [--properties] [--stats]\n"
         "              [--system-graph]\n"
         "Plays a sound file through the VaAudioRender renderer, in real time: RIFF/WAVE as\n"
         "it is stored; anything else (FLAC, Ogg Vorbis, Opus, MP3, ...) decoded by libsndfile on\n"
         "Linux, by the system's filter graph on Windows.\n"
         "  --rate R              playback rate, 0.5 to 2.0, at constant pitch (default 1.0)\n"
         "  --volume DB           attenuation in dB, -100 to 0 (default 0)\n"
         "  --balance B           dB taken off the other side, -100 (left only) to 100 (right only)\n"
         "  --start SECONDS       start this far into the file\n"
         "  --render-when-paused  keep playing what is queued while paused\n"
         "  --output FILE.wav     play through the virtual sound device into FILE.wav\n"
         "                        instead of PulseAudio\n"
         "  --properties          show the renderer's property page (the connected format and\n"
         "                        the render-when-paused switch, set while stopped) and exit\n"
         "  --stats               print the renderer's statistics once a second, one line of\n"
         "                        name=value pairs (see the README for what they mean)\n"
         "  --system-graph        Windows: let the system's filter graph manager build the graph\n"
         "                        (RenderFile) with the renderer in it; files that are not\n"
         "                        RIFF/WAVE always play this way there\n"
         "Keys on a terminal: space pause/resume, left/right seek 5 s, up/down rate +/-0.1,\n"
         "+/- volume, q quit.\n"
         "Exit status: 0 played to the end, 1 playback failed, 2 bad command line,\n"
         "3 no sound server, 4 the file cannot be played.\n";
}

std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
  Options options;
  auto value = [&](int& i, const std::string& name, double& out, double low, double high) {
    if (i + 1 >= argc) {
      error = name + " needs a value";
      return false;
    }
    const std::string text = argv[++i];
    if (!parseNumber(text, out)) {
      error = name + " takes a number, not '" + text + "'";
      return false;
    }
    if (out < low || out > high) {
      char range[96];
      std::snprintf(range, sizeof range, " must lie between %g and %g", low, high);
      error = name + range + " (got " + text + ")";
      return false;
    }
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--rate") {
      if (!value(i, arg, options.rate, va::kMinPlayRate, va::kMaxPlayRate)) return std::nullopt;
    } else if (arg == "--volume") {
      if (!value(i, arg, options.volumeDb, -100.0, 0.0)) return std::nullopt;
    } else if (arg == "--balance") {
      if (!value(i, arg, options.balanceDb, -100.0, 100.0)) return std::nullopt;
    } else if (arg == "--start") {
      if (!value(i, arg, options.startSeconds, 0.0, 1e9)) return std::nullopt;
    } else if (arg == "--render-when-paused") {
      options.renderWhenPaused = true;
    } else if (arg == "--system-graph") {
      options.systemGraph = true;
    } else if (arg == "--stats") {
      options.stats = true;
    } else if (arg == "--properties") {
      options.showProperties = true;
    } else if (arg == "--output" || arg == "--make-test-signal") {
      if (i + 1 >= argc || std::string(argv[i + 1]).empty()) {
        error = arg + " needs a file name";
        return std::nullopt;
      }
      (arg == "--output" ? options.output : options.testSignal) = argv[++i];
    } else if (arg == "--check-sound-server") {
      options.checkSoundServer = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      error = "unknown option " + arg;
      return std::nullopt;
    } else if (options.file.empty()) {
      options.file = arg;
    } else {
      error = "one file at a time (got '" + options.file + "' and '" + arg + "')";
      return std::nullopt;
    }
  }
  if (!options.help && options.testSignal.empty() && !options.checkSoundServer && options.file.empty()) {
    error = "no file given";
    return std::nullopt;
  }
  return options;
}

}  // namespace va::vaplay
