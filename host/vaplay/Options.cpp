/*
 * Turns vaplay's command line into an Options, or into an error text for the first argument that
 * does not fit. The arguments are first rewritten so that --name=value becomes two of them, then
 * walked once from left to right. Numbers go through parseNumber and a range check, start times
 * through parseStartTime, which uses parseNumber for each of its parts. The usage and version
 * texts are constants beside the parser.
 */
#include "Options.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <vector>

#include "PlayRates.h"

namespace va::vaplay {

namespace {

// Plain decimal numbers only: no hexadecimal, exponent, infinity or NaN,
// which strtod would take.
bool parseNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  std::size_t digits = 0, dots = 0;
  for (; i < text.size(); ++i) {
    if (text[i] == '.') ++dots;
    else if (std::isdigit(static_cast<unsigned char>(text[i]))) ++digits;
    else return false;
  }
  // At least one digit and at most one dot: "5." and ".5" pass, while "-", "." and "1.2.3" do not.
  if (digits == 0 || dots > 1) return false;
  value = std::strtod(text.c_str(), nullptr);
  // A very long run of digits passes the checks above but overflows to infinity in strtod, and is
  // refused here.
  return std::isfinite(value);
}

// parseNumber accepts a sign, so this keeps "+90" and "1:-30" out of start times.
bool isUnsignedNumber(const std::string& text) { return !text.empty() && text[0] != '-' && text[0] != '+'; }

}  // namespace

bool parseStartTime(const std::string& text, double& seconds, double& percent) {
  seconds = 0;
  // A percent of -1 tells the caller that the time was given in seconds; for "50%" seconds stays 0
  // and percent becomes 50.
  percent = -1;
  if (text.empty()) return false;
  if (text.back() == '%') {
    const std::string number = text.substr(0, text.size() - 1);
    // Only the upper bound needs a test, since a signed number has been refused already. A lone
    // "%" fails as an empty number.
    return isUnsignedNumber(number) && parseNumber(number, percent) && percent <= 100;
  }
  // Seconds, m:ss or h:mm:ss; the parts after the first below 60, only the
  // last with a fraction.
  std::vector<std::string> parts;
  std::size_t from = 0;
  // A colon at either end yields an empty part, so "1:" and ":30" are refused in the loop below.
  for (std::size_t colon; (colon = text.find(':', from)) != std::string::npos; from = colon + 1)
    parts.push_back(text.substr(from, colon - from));
  parts.push_back(text.substr(from));
  if (parts.size() > 3) return false;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    double value = 0;
    if (!isUnsignedNumber(parts[i]) || !parseNumber(parts[i], value)) return false;
    const bool last = i + 1 == parts.size();
    if (!last && parts[i].find('.') != std::string::npos) return false;
    // The first part has no upper limit, so "90:00" is valid, but "1:60" and "1:5" are not.
    if (i > 0 && (value >= 60 || parts[i].size() < 2)) return false;
    // Each further part moves the sum up by a factor of 60: 0:01:30.5 goes 0, then 1, then 1 * 60
    // + 30.5 = 90.5 seconds.
    seconds = seconds * 60 + value;
  }
  return seconds < 1e9;
}

const char* versionText() { return "vaplay " VA_VERSION " (VaAudioRender's player)\n"; }

// The ranges are written out by hand here, so they must change together with the limits
// parseOptions passes to its value helper, including those from PlayRates.h.
const char* usageText() {
  return "usage: vaplay FILE|- [--rate R] [--volume DB] [--balance B] [--start TIME]\n"
         "              [--render-when-paused] [--output FILE.wav] [--properties] [--stats]\n"
         "              [--system-graph] [--version]\n"
         "Plays a sound file through the VaAudioRender renderer, in real time: RIFF/WAVE as\n"
         "it is stored; anything else (FLAC, Ogg Vorbis, Opus, MP3, ...) decoded by libsndfile on\n"
         "Linux, by the system's filter graph on Windows. FILE - reads standard input (Linux):\n"
         "a file, or a pipe of WAV, which is read to its end before it plays.\n"
         "Options take their value as --rate 1.5 or --rate=1.5.\n"
         "  --rate R              playback rate, 0.5 to 2.0, at constant pitch (default 1.0)\n"
         "  --volume DB           attenuation in dB, -100 to 0 (default 0)\n"
         "  --balance B           dB taken off the other side, -100 (left only) to 100 (right only)\n"
         "  --start TIME          start this far into the file: seconds (90), m:ss (1:30),\n"
         "                        h:mm:ss (0:01:30.5) or a share of its length (50%)\n"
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
         "  --version, -V         say which vaplay this is\n"
         "Keys on a terminal: space or p pause/resume; left/right seek 5 s; up/down or ] [ rate\n"
         "+/-0.1, } { rate +/-0.25, Backspace rate 1.0; + - or 0 9 or * / volume +/-1 dB;\n"
         "m mute/unmute; q or Esc quit.\n"
         "Exit status: 0 played to the end, 1 playback failed, 2 bad command line,\n"
         "3 no sound server, 4 the file cannot be played.\n";
}

std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
  Options options;
  // Reads the number after option i and moves i onto it, so the main loop does not take it for an
  // option. It captures argc and argv by reference and therefore sees the rewritten list they are
  // set to further down.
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
    // Both limits are themselves allowed. The value has been stored by now, but the caller drops
    // the whole Options on failure.
    if (out < low || out > high) {
      char range[96];
      std::snprintf(range, sizeof range, " must lie between %g and %g", low, high);
      error = name + range + " (got " + text + ")";
      return false;
    }
    return true;
  };
  // --name=value is split into the two arguments --name value.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto equals = arg.find('=');
    // Only the first equals sign splits, so --output=a=b.wav names the file a=b.wav, and a plain
    // argument containing one stays whole.
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      args.push_back(arg.substr(0, equals));
      args.push_back(arg.substr(equals + 1));
    } else {
      args.push_back(arg);
    }
  }
  std::vector<char*> pointers;
  // The pointers lead into the strings of args, so they are taken once the list is complete, and
  // args must not change after this.
  for (std::string& arg : args) pointers.push_back(arg.data());
  argc = int(args.size()) + 1;
  // The program name goes back in front so that options start at index 1 again. No null pointer
  // ends this array, so argc is its only bound.
  pointers.insert(pointers.begin(), argv[0]);
  argv = pointers.data();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      // Only noted: the arguments after it are still checked and can still fail.
      options.help = true;
    } else if (arg == "--version" || arg == "-V") {
      options.version = true;
    } else if (arg == "--rate") {
      if (!value(i, arg, options.rate, va::kMinPlayRate, va::kMaxPlayRate)) return std::nullopt;
    } else if (arg == "--volume") {
      if (!value(i, arg, options.volumeDb, -100.0, 0.0)) return std::nullopt;
    } else if (arg == "--balance") {
      if (!value(i, arg, options.balanceDb, -100.0, 100.0)) return std::nullopt;
    } else if (arg == "--start") {
      if (i + 1 >= argc) {
        error = "--start needs a time";
        return std::nullopt;
      }
      const std::string text = argv[++i];
      if (!parseStartTime(text, options.startSeconds, options.startPercent)) {
        error = "--start takes seconds (90), m:ss (1:30), h:mm:ss (0:01:30) or a percentage (50%), not '" + text + "'";
        return std::nullopt;
      }
    } else if (arg == "--render-when-paused") {
      options.renderWhenPaused = true;
    } else if (arg == "--system-graph") {
      options.systemGraph = true;
    } else if (arg == "--stats") {
      options.stats = true;
    } else if (arg == "--properties") {
      options.showProperties = true;
    } else if (arg == "--output" || arg == "--make-test-signal") {
      // An empty name, as from "--output=", is refused because an empty testSignal counts as not
      // given in the check at the end.
      if (i + 1 >= argc || std::string(argv[i + 1]).empty()) {
        error = arg + " needs a file name";
        return std::nullopt;
      }
      (arg == "--output" ? options.output : options.testSignal) = argv[++i];
    } else if (arg == "--check-sound-server") {
      options.checkSoundServer = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A lone "-" does not get here and becomes the file, meaning standard input. Nor does the -6
      // of "--volume -6", which the value helper has stepped over.
      error = "unknown option " + arg;
      return std::nullopt;
    } else if (options.file.empty()) {
      options.file = arg;
    } else {
      error = "one file at a time (got '" + options.file + "' and '" + arg + "')";
      return std::nullopt;
    }
  }
  // Help, version, the test signal and the sound server check are the requests that need no file.
  if (!options.help && !options.version && options.testSignal.empty() && !options.checkSoundServer && options.file.empty()) {
    error = "no file given";
    return std::nullopt;
  }
  return options;
}

}  // namespace va::vaplay
