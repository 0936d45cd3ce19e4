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

#include "DiagnosticText.h"
#include "FilterGraph.h"
#include "PageText.h"
#include "Playback.h"
#include "RendererModule.h"
#include "RendererReport.h"
#include "Source.h"
#include "Terminal.h"
#include "WaveSourceFilter.h"
#include "guids.h"
#include "va_sound_device.h"

namespace va::vaplay {

namespace {

std::atomic<int> interruptedBy{0};

void onSignal(int signal) { interruptedBy = signal; }

std::string clockText(REFERENCE_TIME t) {
  const double seconds = double(std::max<REFERENCE_TIME>(t, 0)) / 1e7;
  char text[32];
  std::snprintf(text, sizeof text, "%d:%04.1f", int(seconds / 60), std::fmod(seconds, 60.0));
  return text;
}

// Why a file cannot be opened, before the reader is asked.
std::string fileProblem(const std::string& path) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) return path + ": no such file";
  if (std::filesystem::is_directory(status)) return path + " is a directory, not a sound file";
  std::ifstream probe(path, std::ios::binary);
  if (!probe) return path + " cannot be read: " + std::strerror(errno);
  return {};
}

LONG hundredths(double db) { return LONG(std::lround(db * 100.0)); }

// What to do about an error the graph reported while playing.
std::string abortHint(HRESULT hr) {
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
  explicit OwnGraph(host::FilterGraph& graph) : _graph(graph) {}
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

 private:
  host::FilterGraph& _graph;
};

}  // namespace

// What the property page shows, for a console: the connection's format as
// the page writes it, then the render-when-paused switch.
int showProperties(IPin* input, IRenderWhenPaused* whenPaused) {
  std::string text;
  if (HRESULT hr = connectionPageText(input, text); hr != S_OK) {
    std::fprintf(stderr, "vaplay: the renderer's connection cannot be shown (%s)\n", errorName(hr).c_str());
    return kPlaybackFailed;
  }
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  BOOL on = FALSE;
  if (whenPaused) whenPaused->get_RenderWhenPaused(&on);
  std::printf("%sRender when paused: %s\n", text.c_str(), on ? "on" : "off");
  return kPlayed;
}

int fail(int status, const std::string& message) {
  std::fprintf(stderr, "vaplay: %s\n", message.c_str());
  return status;
}

int play(const Options& options) {
  if (std::string problem = fileProblem(options.file); !problem.empty()) return fail(kCannotPlayFile, problem);
  // The system's graph finds its own source; ours is for what we read.
  PlayerSource opened;
  if (!options.systemGraph) {
    opened = openSource(options.file);
    if (!opened.filter && !opened.notWave) return fail(kCannotPlayFile, opened.problem);
  }
  ComPtr<IBaseFilter> source = opened.filter;
  std::string error;
  if (int status = prepareSoundDevice(options, error); status != kPlayed) return fail(status, error);
  if (!options.output.empty()) {
    std::ofstream probe(options.output, std::ios::binary | std::ios::app);
    if (!probe) return fail(kPlaybackFailed, "cannot write " + options.output + ": " + std::strerror(errno));
  }

  RendererModule module;
  if (std::string problem = module.load(RendererModule::defaultPath()); !problem.empty())
    return fail(kPlaybackFailed, problem);
  ComPtr<IBaseFilter> renderer;
  if (HRESULT hr = module.create(renderer); FAILED(hr))
    return fail(kPlaybackFailed, "the renderer cannot be created (" + errorName(hr) + ")");

  if (options.systemGraph || opened.notWave) return playThroughSystemGraph(options, renderer.get());

  ComPtr<host::FilterGraph> graph = host::FilterGraph::create();
  if (!graph) return fail(kPlaybackFailed, "out of memory");
  // The graph goes first: it lets go of the filters before they are released.
  struct Shutdown {
    host::FilterGraph* graph;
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

  ComPtr<IPin> out, in;
  source->FindPin(host::WaveOutputPin::kName, out.put());
  renderer->FindPin(L"renderInputPin", in.put());
  if (!out || !in) return fail(kPlaybackFailed, "the renderer has no input pin named renderInputPin");
  if (HRESULT hr = graph->ConnectDirect(out.get(), in.get(), nullptr); FAILED(hr)) {
    return fail(kCannotPlayFile, "the renderer refuses the format of " + options.file + ": " +
                                     host::describeWaveFormat(opened.format) + " (" + errorName(hr) +
                                     "); convert it to PCM or IEEE float, e.g. sox " + options.file +
                                     " -b 16 converted.wav");
  }

  if (options.showProperties) return showProperties(in.get(), whenPaused.get());
  OwnGraph playback(*graph);
  return runPlayback(playback, renderer.get(), options);
}

int runPlayback(Playback& graph, IBaseFilter* renderer, const Options& options) {
  ComPtr<IBasicAudio> audio;
  renderer->QueryInterface(IID_IBasicAudio, audio.putVoid());
  ComPtr<IAMAudioRendererStats> stats;
  renderer->QueryInterface(IID_IAMAudioRendererStats, stats.putVoid());
  double volumeDb = options.volumeDb;
  if (audio) {
    audio->put_Volume(hundredths(volumeDb));
    audio->put_Balance(hundredths(options.balanceDb));
  }

  if (options.startSeconds > 0) graph.seek(REFERENCE_TIME(std::llround(options.startSeconds * 1e7)));
  double rate = options.rate;
  if (rate != 1.0) graph.setRate(rate);

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  Terminal terminal;
  if (HRESULT hr = graph.run(); FAILED(hr))
    return fail(kPlaybackFailed, "playback cannot start (" + errorName(hr) + ")");

  const REFERENCE_TIME length = graph.duration();
  bool paused = false;
  // Read before the graph stops: the ring's fullness is gone after Stop.
  auto finish = [&](REFERENCE_TIME position) {
    const RendererReading reading = readRenderer(stats.get());
    graph.stop();
    terminal.finish();
    std::printf("vaplay: %s\n", summaryLine(reading, clockText(position) + " of " + clockText(length), rate).c_str());
    std::fflush(stdout);
  };
  const auto started = std::chrono::steady_clock::now();
  auto lastStatus = std::chrono::steady_clock::time_point{};
  auto lastStats = started;
  while (true) {
    if (interruptedBy) {
      finish(graph.position());
      return 128 + interruptedBy.load();
    }
    while (auto event = graph.nextEvent(std::chrono::milliseconds(terminal.interactive() ? 0 : 100))) {
      if (event->code == EC_COMPLETE) {
        terminal.status(clockText(length) + " / " + clockText(length));
        finish(length);
        return kPlayed;
      }
      if (event->code == EC_ERRORABORT) {
        finish(graph.position());
        const auto hr = HRESULT(event->parameter1);
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X", unsigned(hr));
        return fail(kPlaybackFailed, "playback failed: " + errorName(hr) + " (" + code + "): " + abortHint(hr));
      }
      if (terminal.interactive()) break;
    }
    if (auto key = terminal.readKey(50)) {
      switch (*key) {
        case Key::Quit:
          finish(graph.position());
          return kPlayed;
        case Key::Space:
          paused = !paused;
          paused ? graph.pause() : graph.run();
          break;
        case Key::Left:
        case Key::Right: {
          const REFERENCE_TIME step = *key == Key::Left ? -50000000 : 50000000;
          graph.seek(std::clamp<REFERENCE_TIME>(graph.position() + step, 0, length));
          break;
        }
        case Key::Up:
        case Key::Down:
          rate = std::clamp(std::round((rate + (*key == Key::Up ? 0.1 : -0.1)) * 10) / 10, 0.5, 2.0);
          graph.setRate(rate);
          break;
        case Key::Plus:
        case Key::Minus:
          volumeDb = std::clamp(volumeDb + (*key == Key::Plus ? 1.0 : -1.0), -100.0, 0.0);
          if (audio) audio->put_Volume(hundredths(volumeDb));
          break;
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (options.stats && now - lastStats >= std::chrono::seconds(1)) {
      lastStats += std::chrono::seconds(1);
      const double seconds = std::chrono::duration<double>(now - started).count();
      terminal.line(statsLine(readRenderer(stats.get()), seconds));
    }
    if (terminal.showsStatus() && now - lastStatus > std::chrono::milliseconds(100)) {
      lastStatus = now;
      char line[200];
      std::snprintf(line, sizeof line, "%s / %s  rate %.1f  volume %.0f dB%s%s", clockText(graph.position()).c_str(),
                    clockText(length).c_str(), rate, volumeDb, statusPart(readRenderer(stats.get())).c_str(),
                    paused ? "  [paused]" : "");
      terminal.status(line);
    }
  }
}

}  // namespace va::vaplay
