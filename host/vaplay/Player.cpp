/*
 * Plays one sound file through the renderer module and turns whatever ends the run into an exit
 * status. The entry point settles where input comes from and where output goes, then playFile
 * opens the source, prepares the sound device, loads the renderer and connects the two in a graph.
 * The loop in runPlayback drives that graph through the Playback interface, so it does not depend
 * on which graph is behind it. Each pass looks at signals, damage, graph events and keys, then
 * refreshes the statistics and the status line. The order of declarations in playFile matters,
 * because it decides the order in which graph, filters and module are let go.
 */
#include "Player.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <functional>

#include "DiagnosticText.h"
#include "FilterGraph.h"
#include "PageText.h"
#include "PlayRates.h"
#include "Playback.h"
#include "RendererModule.h"
#include "RendererReport.h"
#include "Source.h"
#include "Terminal.h"
#include "WaveReader.h"
#include "WaveSourceFilter.h"
#include "Guids.h"
#include "va_sound_device.h"

namespace va::vaplay {

namespace {

// Set by the signal handler and read at the top of the playing loop; 0 means no signal has come.
std::atomic<int> interruptedBy{0};

// Does no more than store the number: stopping the graph and printing are not allowed inside a
// signal handler, so the loop does them.
void onSignal(int signal) { interruptedBy = signal; }

// m:ss.s, or h:mm:ss.s from an hour on.
std::string clockText(REFERENCE_TIME t) {
  // Times count 100 ns units, so 1e6 of them make a tenth of a second. Rounding comes before the
  // split into fields, so that a carry reaches the minutes: 59.96 s becomes 600 tenths and prints
  // as 1:00.0, not 0:60.0. Negative times print as zero.
  const auto tenths = std::llround(double(std::max<REFERENCE_TIME>(t, 0)) / 1e6);
  const long long seconds = tenths / 10, minutes = seconds / 60, hours = minutes / 60;
  char text[48];
  if (hours > 0)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", hours, minutes % 60, seconds % 60, tenths % 10);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", minutes, seconds % 60, tenths % 10);
  return text;
}

double clampRate(double rate) { return std::clamp(std::round(rate * 100) / 100, va::kMinPlayRate, va::kMaxPlayRate); }

// Why a file cannot be opened, before the reader is asked.
std::string fileProblem(const std::string& path) {
  // The error_code form reports through its result instead of throwing.
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) return path + ": no such file";
  if (std::filesystem::is_directory(status)) return path + " is a directory, not a sound file";
  // Opening the file is the real test of whether it can be read; the stream closes again on
  // return.
  std::ifstream probe(path, std::ios::binary);
  if (!probe) return path + " cannot be read: " + std::strerror(errno);
  return {};
}

// IBasicAudio takes volume and balance in hundredths of a decibel: -6.5 dB becomes -650.
LONG hundredths(double db) { return LONG(std::lround(db * 100.0)); }

// What to do about an error the graph reported while playing.
std::string abortHint(HRESULT hr) {
  // The order matters: the lost-device codes also carry DirectSound's facility, so they must be
  // tested before the general case. For example 0x88780096 shifted by 16 is 0x8878, and the mask
  // drops the severity bit to leave 0x878.
  if (hr == VFW_E_FILE_TOO_SHORT) return "the file ended before its data did (was it cut short while playing?)";
  // The sound server dropped the renderer's ring while it played.
  if (hr == DSERR_NODRIVER || hr == DSERR_BUFFERLOST)
    return kLostDeviceHint;
  // DirectSound's facility code has 12 bits (0x878).
  if ((std::uint32_t(hr) >> 16 & 0xFFF) == _FACDS) return "the sound device failed; check it, or use --output FILE.wav";
  return "the stream stopped; try playing the file again";
}


// Our own graph host as the loop drives it.
class OwnGraph final : public Playback {
 public:
  // Keeps a reference, not a share of ownership, so the graph must outlive this object. The
  // callback may be empty, and damagedAt then reports nothing.
  OwnGraph(host::FilterGraph& graph, std::function<std::optional<REFERENCE_TIME>()> damagedAt)
      : _graph(graph), _damagedAt(std::move(damagedAt)) {}
  HRESULT run() override { return _graph.run(); }
  HRESULT pause() override { return _graph.pause(); }
  HRESULT stop() override { return _graph.stop(); }
  HRESULT seek(REFERENCE_TIME position) override { return _graph.seek(position); }
  HRESULT setRate(double rate) override { return _graph.setRate(rate); }
  REFERENCE_TIME position() override { return _graph.position(); }
  REFERENCE_TIME duration() override { return _graph.duration(); }
  std::optional<PlaybackEvent> nextEvent(std::chrono::milliseconds timeout) override {
    auto event = _graph.nextEvent(timeout);
    if (!event) return std::nullopt;
    return PlaybackEvent{event->code, event->parameter1};
  }
  std::optional<REFERENCE_TIME> damagedAt() override { return _damagedAt ? _damagedAt() : std::nullopt; }

 private:
  host::FilterGraph& _graph;
  std::function<std::optional<REFERENCE_TIME>()> _damagedAt;
};

}  // namespace

// What the property page shows, for a console: the connection's format as
// the page writes it, then the render-when-paused switch.
int showProperties(IPin* input, IRenderWhenPaused* whenPaused) {
  std::string text;
  // Needs a connected input pin, which is why playFile calls this only after the connection
  // succeeded. Any result but S_OK counts as failure, success codes such as S_FALSE included.
  if (HRESULT hr = connectionPageText(input, text); hr != S_OK) {
    std::fprintf(stderr, "vaplay: the renderer's connection cannot be shown (%s)\n", errorName(hr).c_str());
    return kPlaybackFailed;
  }
  // The page's text may carry carriage returns, which a console line does not want.
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  // Stays off when the renderer does not offer the interface.
  BOOL on = FALSE;
  if (whenPaused) whenPaused->get_RenderWhenPaused(&on);
  std::printf("%sRender when paused: %s\n", text.c_str(), on ? "on" : "off");
  return kPlayed;
}

int fail(int status, const std::string& message) {
  // Standard output is buffered and standard error is not; flushing first keeps earlier lines,
  // such as the closing summary, ahead of the message.
  std::fflush(stdout);
  std::fprintf(stderr, "vaplay: %s\n", message.c_str());
  return status;
}

namespace {

// Runs from cheap checks to costly ones, so that a wrong file name is reported before a device is
// opened or a module loaded. Returns an exit status, with any message already printed.
int playFile(const Options& options) {
  if (std::string problem = fileProblem(options.file); !problem.empty()) return fail(kCannotPlayFile, problem);
  // The system's graph finds its own source; ours is for what we read.
  PlayerSource opened;
  if (!options.systemGraph) {
    opened = openSource(options.file);
    // Having no filter is an error only for a file taken to be a WAV; one marked notWave goes on
    // to the system's graph below.
    if (!opened.filter && !opened.notWave) return fail(kCannotPlayFile, opened.problem);
  }
  ComPtr<IBaseFilter> source = opened.filter;
  std::string error;
  if (int status = prepareSoundDevice(options, error); status != kPlayed) return fail(status, error);

  // Declared before the renderer so that it is destroyed after it: the renderer's code lives in
  // this module.
  RendererModule module;
  if (std::string problem = module.load(RendererModule::defaultPath()); !problem.empty())
    return fail(kPlaybackFailed, problem);
  ComPtr<IBaseFilter> renderer;
  if (HRESULT hr = module.create(renderer); FAILED(hr))
    return fail(kPlaybackFailed, "the renderer cannot be created (" + errorName(hr) + ")");

  // Leaves before our own graph is made; the system's graph gets the renderer and finds the source
  // itself.
  if (options.systemGraph || opened.notWave) return playThroughSystemGraph(options, renderer.get());

  ComPtr<host::FilterGraph> graph = host::FilterGraph::create();
  if (!graph) return fail(kPlaybackFailed, "out of memory");
  // The graph goes first: it lets go of the filters before they are released.
  struct Shutdown {
    host::FilterGraph* graph;
    // Declared after the graph and the filters, so it runs before they are released, on every
    // return below.
    ~Shutdown() { graph->shutdown(); }
  } shutdown{graph.get()};
  if (HRESULT hr = graph->AddFilter(renderer.get(), L"VaAudioRender"); FAILED(hr))
    return fail(kPlaybackFailed, "the renderer cannot join the graph (" + errorName(hr) + ")");
  if (HRESULT hr = graph->AddFilter(source.get(), opened.name); FAILED(hr))
    return fail(kPlaybackFailed, "the source cannot join the graph (" + errorName(hr) + ")");

  // The switch is set while the renderer is stopped, the only state in which
  // it takes a change.
  ComPtr<IRenderWhenPaused> whenPaused;
  renderer.queryInterface(IID_IRenderWhenPaused, whenPaused);
  if (options.renderWhenPaused && whenPaused) whenPaused->put_RenderWhenPaused(TRUE);

  ComPtr<IPin> in;
  renderer->FindPin(L"renderInputPin", in.put());
  if (!in) return fail(kPlaybackFailed, "the renderer has no input pin named renderInputPin");
  // Used for the first source and again for a decoded one. The null media type leaves the format
  // to the two pins; a source without the named pin gives E_UNEXPECTED, which takes the same path
  // as a refusal.
  auto connect = [&](IBaseFilter* from) {
    ComPtr<IPin> out;
    from->FindPin(host::WaveOutputPin::kName, out.put());
    return out ? graph->ConnectDirect(out.get(), in.get(), nullptr) : E_UNEXPECTED;
  };
  HRESULT hr = connect(source.get());
  if (FAILED(hr) && opened.isWave) {
    // A RIFF/WAVE encoding the renderer does not take (mu-law, ADPCM, 64-bit
    // float, ...) plays decoded where this build has a decoder.
    PlayerSource decoded;
    openDecodedSource(options.file, "", decoded);
    // The refused source must leave before the decoded one joins. If there is no decoder or a step
    // fails, hr still holds the first refusal, and that is what gets reported.
    if (decoded.filter && SUCCEEDED(graph->RemoveFilter(source.get())) &&
        SUCCEEDED(graph->AddFilter(decoded.filter.get(), decoded.name))) {
      // Replaces the whole record, not just the filter, so that damagedAt further down belongs to
      // the source really playing.
      opened = std::move(decoded);
      source = opened.filter;
      hr = connect(source.get());
    }
  }
  if (FAILED(hr)) {
    return fail(kCannotPlayFile, "the renderer refuses the format of " + options.file + ": " +
                                     host::describeWaveFormat(opened.format) + " (" + errorName(hr) +
                                     "); convert it to 16-bit PCM, e.g. sox " + options.file +
                                     " -b 16 -e signed converted.wav");
  }

  if (options.showProperties) return showProperties(in.get(), whenPaused.get());
  OwnGraph playback(*graph, opened.damagedAt);
  return runPlayback(playback, renderer.get(), options);
}

// A complete WAV file: what the virtual device wrote once it was released.
bool isCompleteWave(const std::string& path) {
  // Succeeds when the reader can open the file. Called after playFile has returned, when renderer
  // and device have been released.
  host::WaveReader reader;
  return bool(reader.open(path));
}

}  // namespace

int play(const Options& given) {
  // A working copy, since file and output are replaced below; `given` keeps the names the user
  // typed, for messages and for the final rename.
  Options options = given;
  // Lives until this function returns, so a temporary copy of standard input outlasts the playing
  // and is then deleted.
  StandardInput input;
  if (options.file == "-") {
    std::string problem;
    options.file = readStandardInput(input, problem);
    if (options.file.empty()) return fail(kCannotPlayFile, problem);
  }
  if (options.output.empty()) return playFile(options);

  // The file being played is never the one written, also through a link.
  std::error_code ec;
  // Compares the files themselves, not their names. An output that does not exist yet gives false,
  // so a new name passes.
  if (std::filesystem::equivalent(options.file, options.output, ec))
    return fail(kBadCommandLine, "--output " + options.output + " is the file being played (" + given.file +
                                     "); name another file to play into");
  // Written under a name of its own, and renamed only once complete, so that
  // a failed run leaves no half file and an older file stays as it was.
  const std::string part = options.output + ".vaplay-" + std::to_string(std::random_device{}()) + ".part";
  {
    // Creating the file now reports an unwritable folder before anything plays.
    std::ofstream probe(part, std::ios::binary | std::ios::trunc);
    if (!probe) return fail(kPlaybackFailed, "cannot write " + options.output + ": " + std::strerror(errno));
  }
  options.output = part;
  const int status = playFile(options);
  // A status above 128 means a signal ended the run, e.g. 130 for Ctrl+C (SIGINT is 2). What was
  // played until then is kept, as it is after the key q, provided the file reads as a WAV.
  const bool keep = (status == kPlayed || status > 128) && isCompleteWave(part);
  if (keep) {
    std::filesystem::rename(part, given.output, ec);
    if (!ec) return status;
    std::filesystem::remove(part, ec);
    return fail(kPlaybackFailed, "cannot write " + given.output + ": " + ec.message());
  }
  std::filesystem::remove(part, ec);
  return status;
}

// Sets volume, start position and rate before the graph runs, then loops until the end, the key q,
// a signal or an error. The renderer's interfaces are optional: without IBasicAudio the volume
// calls are skipped.
int runPlayback(Playback& graph, IBaseFilter* renderer, const Options& options) {
  ComPtr<IBasicAudio> audio;
  renderer->QueryInterface(IID_IBasicAudio, audio.putVoid());
  ComPtr<IAMAudioRendererStats> stats;
  renderer->QueryInterface(IID_IAMAudioRendererStats, stats.putVoid());
  double volumeDb = options.volumeDb;
  bool muted = false;
  auto applyVolume = [&] {
    // -10000 is IBasicAudio's silence. volumeDb is left alone while muted, so unmuting brings the
    // old level back.
    if (audio) audio->put_Volume(muted ? -10000 : hundredths(volumeDb));
  };
  if (audio) {
    applyVolume();
    audio->put_Balance(hundredths(options.balanceDb));
  }

  const REFERENCE_TIME length = graph.duration();
  REFERENCE_TIME start = REFERENCE_TIME(std::llround(options.startSeconds * 1e7));
  // A percentage replaces the seconds: 12.5 of an 80 s file starts at 10 s.
  if (options.startPercent >= 0) start = REFERENCE_TIME(double(length) * options.startPercent / 100);
  // A length of 0 skips this check, since there is no end to compare with.
  if (start > 0 && length > 0 && start >= length)
    return fail(kCannotPlayFile, "--start " + clockText(start) + " lies at or past the end of " + options.file +
                                     " (" + clockText(length) + " long); start earlier");
  if (start > 0) graph.seek(start);

  Terminal terminal;
  // The rate really played: 1.0 where the graph cannot change it, said once.
  double rate = 1.0;
  bool rateRefusalSaid = false;
  auto changeRate = [&](double wanted) {
    wanted = clampRate(wanted);
    const HRESULT hr = graph.setRate(wanted);
    // `rate` changes only when the graph accepts, so the status line, the summary and the next key
    // step start from what is really played.
    if (SUCCEEDED(hr)) {
      rate = wanted;
    } else if (hr == E_NOTIMPL && !rateRefusalSaid) {
      rateRefusalSaid = true;
      terminal.warning("vaplay: the system's graph cannot change the rate; play a WAV file for rates");
    }
  };
  if (options.rate != 1.0) changeRate(options.rate);

  // Installed before the graph runs, so that a signal during playback ends through finish, with a
  // summary, instead of killing the process.
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
#ifdef SIGHUP
  std::signal(SIGHUP, onSignal);
#endif
  if (HRESULT hr = graph.run(); FAILED(hr))
    return fail(kPlaybackFailed, "playback cannot start (" + errorName(hr) + ")");

  bool paused = false;
  // Said once: players play what decodes of a damaged file.
  bool damageSaid = false;
  // Asked on every pass and once more at the end, because the source may discover the damage at
  // any time while it decodes.
  auto sayDamage = [&] {
    if (damageSaid) return;
    if (const auto at = graph.damagedAt()) {
      damageSaid = true;
      terminal.warning("vaplay: " + options.file + " is damaged: from " + clockText(*at) +
                       " on, what did not decode was skipped");
    }
  };
  // What was played: the stretches between seeks, from the first position
  // to the last.
  REFERENCE_TIME stretchStart = start, played = 0;
  auto seekTo = [&](REFERENCE_TIME position) {
    // The old position must be read before the seek moves it. Playing 0 to 10 s, jumping to 60 s
    // and quitting at 65 s counts 10 + 5 = 15 s.
    played += std::max<REFERENCE_TIME>(graph.position() - stretchStart, 0);
    graph.seek(position);
    stretchStart = position;
  };
  // Read before the graph stops: the ring's fullness is gone after Stop.
  auto finish = [&](REFERENCE_TIME position) {
    sayDamage();
    const RendererReading reading = readRenderer(stats.get());
    graph.stop();
    terminal.finish();
    // Closes the last stretch; a position behind its start adds nothing.
    played += std::max<REFERENCE_TIME>(position - stretchStart, 0);
    const std::string what = clockText(played) + " (" + clockText(start) + " to " + clockText(position) + " of " +
                             clockText(length) + ")";
    std::printf("vaplay: %s\n", summaryLine(reading, what, rate).c_str());
    std::fflush(stdout);
  };
  const auto started = std::chrono::steady_clock::now();
  auto lastStatus = std::chrono::steady_clock::time_point{};
  auto lastStats = started;
  while (true) {
    if (interruptedBy) {
      finish(graph.position());
      // The shell's convention for a run ended by a signal; play relies on it to decide whether to
      // keep the output.
      return 128 + interruptedBy.load();
    }
    sayDamage();
    // With a terminal the event wait is zero, so that keys are not held up; without one the loop
    // rests here for up to 100 ms at a time.
    while (auto event = graph.nextEvent(std::chrono::milliseconds(terminal.interactive() ? 0 : 100))) {
      if (event->code == EC_COMPLETE) {
        terminal.status(clockText(length) + " / " + clockText(length));
        if (kDeviceDrainMs) std::this_thread::sleep_for(std::chrono::milliseconds(kDeviceDrainMs));
        // Ends at the full length instead of asking for the position, so that the summary covers
        // the whole file.
        finish(length);
        return kPlayed;
      }
      if (event->code == EC_ERRORABORT) {
        // Comes before the message, so that the summary still shows how far playback got.
        finish(graph.position());
        const auto hr = HRESULT(event->parameter1);
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", unsigned(hr));
        return fail(kPlaybackFailed, "playback failed: " + errorName(hr) + " (" + code + "): " + abortHint(hr));
      }
      // One event per pass with a terminal, so that a run of events cannot keep keys waiting;
      // otherwise the queue is emptied first.
      if (terminal.interactive()) break;
    }
    if (auto key = terminal.readKey(50)) {
      switch (*key) {
        case Key::Quit:
          finish(graph.position());
          return kPlayed;
        case Key::Pause:
          paused = !paused;
          // Running the graph again is also how a pause ends.
          paused ? graph.pause() : graph.run();
          break;
        case Key::Left:
        case Key::Right: {
          // Five seconds in 100 ns units; the clamp turns a step back from 0:03 into the start of
          // the file.
          const REFERENCE_TIME step = *key == Key::Left ? -50000000 : 50000000;
          seekTo(std::clamp<REFERENCE_TIME>(graph.position() + step, 0, length));
          break;
        }
        // Steps from the accepted rate; changeRate holds the result within the renderer's limits,
        // so further presses at a limit change nothing.
        case Key::Faster: changeRate(rate + 0.1); break;
        case Key::Slower: changeRate(rate - 0.1); break;
        case Key::MuchFaster: changeRate(rate + 0.25); break;
        case Key::MuchSlower: changeRate(rate - 0.25); break;
        case Key::NormalRate: changeRate(1.0); break;
        case Key::Plus:
        case Key::Minus:
          // Stays between -100 and 0 dB. A change made while muted is remembered but not heard
          // until the sound is switched on again.
          volumeDb = std::clamp(volumeDb + (*key == Key::Plus ? 1.0 : -1.0), -100.0, 0.0);
          applyVolume();
          break;
        case Key::Mute:
          muted = !muted;
          applyVolume();
          break;
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (options.stats && now - lastStats >= std::chrono::seconds(1)) {
      // Advances by a whole second instead of to `now`, so that delays do not add up: a line
      // printed at 1.07 s is followed by one due at 2.0 s, not 2.07 s.
      lastStats += std::chrono::seconds(1);
      const double seconds = std::chrono::duration<double>(now - started).count();
      terminal.line(statsLine(readRenderer(stats.get()), seconds));
    }
    // Limits redrawing to about ten times a second, however often the loop turns.
    if (terminal.showsStatus() && now - lastStatus > std::chrono::milliseconds(100)) {
      lastStatus = now;
      char line[200];
      // What matters most comes first: a narrow terminal cuts the end.
      std::snprintf(line, sizeof line, "%s / %s%s  rate %.2f  volume %.0f dB%s%s", clockText(graph.position()).c_str(),
                    clockText(length).c_str(), paused ? " [paused]" : "", rate, volumeDb, muted ? " (muted)" : "",
                    statusPart(readRenderer(stats.get())).c_str());
      terminal.status(line);
    }
  }
}

}  // namespace va::vaplay
