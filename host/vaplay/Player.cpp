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

#include "FilterGraph.h"
#include "RendererModule.h"
#include "PageText.h"
#include "Terminal.h"
#include "WaveSourceFilter.h"
#include "guids.h"
#include "DiagnosticText.h"
#include "va_sound_device.h"

namespace va::vaplay {

namespace {

std::atomic<int> interruptedBy{0};

void onSignal(int signal) { interruptedBy = signal; }

int fail(int status, const std::string& message) {
  std::fprintf(stderr, "vaplay: %s\n", message.c_str());
  return status;
}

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
  if (std::filesystem::is_directory(status)) return path + " is a directory, not a WAVE file";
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
    return "the sound server went away while playing; start it again (PulseAudio, or PipeWire with its PulseAudio "
           "service) and play the file again, or use --output FILE.wav to play into a file";
  // DirectSound's facility code has 12 bits (0x878).
  if ((std::uint32_t(hr) >> 16 & 0xFFF) == _FACDS) return "the sound device failed; check it, or use --output FILE.wav";
  return "the stream stopped; try playing the file again";
}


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

}  // namespace

int prepareSoundDevice(const Options& options, std::string& error) {
  platform::SoundDeviceChoice choice;
  if (!options.output.empty()) {
    choice.device = "virtual";
    choice.virtualOptions.wavPath = options.output;
    choice.virtualOptions.keepRecording = false;
    platform::selectSoundDevice(choice);
    return kPlayed;
  }
  choice.device = "pulse";
  platform::selectSoundDevice(choice);
  ComPtr<IDirectSound8> ds;
  const HRESULT hr = DirectSoundCreate8(nullptr, ds.put(), nullptr);
  if (SUCCEEDED(hr)) return kPlayed;
  error = hr == DSERR_NODRIVER
              ? "no sound server found (PulseAudio): use --output FILE.wav to play into a file"
              : "the sound device cannot be opened (" + errorName(hr) + "): use --output FILE.wav to play into a file";
  return kNoSoundServer;
}

int play(const Options& options) {
  if (std::string problem = fileProblem(options.file); !problem.empty()) return fail(kCannotPlayFile, problem);
  ComPtr<IBaseFilter> source;
  const host::WaveParse parse = host::WaveSourceFilter::create(options.file, source);
  switch (parse.fault) {
    case host::WaveFault::None: break;
    case host::WaveFault::CannotOpen: return fail(kCannotPlayFile, options.file + " cannot be read: " + parse.detail);
    case host::WaveFault::NotRiff:
    case host::WaveFault::NotWave:
      return fail(kCannotPlayFile, options.file + " is not a WAVE file (" + parse.detail + ")");
    default: return fail(kCannotPlayFile, options.file + " is not a playable WAVE file: " + parse.detail);
  }
  if (!options.output.empty()) {
    std::ofstream probe(options.output, std::ios::binary | std::ios::app);
    if (!probe) return fail(kPlaybackFailed, "cannot write " + options.output + ": " + std::strerror(errno));
  }
  std::string error;
  if (int status = prepareSoundDevice(options, error); status != kPlayed) return fail(status, error);

  RendererModule module;
  if (std::string problem = module.load(RendererModule::defaultPath()); !problem.empty())
    return fail(kPlaybackFailed, problem);
  ComPtr<IBaseFilter> renderer;
  if (HRESULT hr = module.create(renderer); FAILED(hr))
    return fail(kPlaybackFailed, "the renderer cannot be created (" + errorName(hr) + ")");

  ComPtr<host::FilterGraph> graph = host::FilterGraph::create();
  if (!graph) return fail(kPlaybackFailed, "out of memory");
  // The graph goes first: it lets go of the filters before they are released.
  struct Shutdown {
    host::FilterGraph* graph;
    ~Shutdown() { graph->shutdown(); }
  } shutdown{graph.get()};
  if (HRESULT hr = graph->AddFilter(renderer.get(), L"VaAudioRender"); FAILED(hr))
    return fail(kPlaybackFailed, "the renderer cannot join the graph (" + errorName(hr) + ")");
  if (HRESULT hr = graph->AddFilter(source.get(), L"Wave source"); FAILED(hr))
    return fail(kPlaybackFailed, "the wave source cannot join the graph (" + errorName(hr) + ")");

  // The switch is set while the renderer is stopped, the only state in which
  // it takes a change.
  ComPtr<IRenderWhenPaused> whenPaused;
  renderer.queryInterface(IID_IRenderWhenPaused, whenPaused);
  if (options.renderWhenPaused && whenPaused) whenPaused->put_RenderWhenPaused(TRUE);
  ComPtr<IBasicAudio> audio;
  renderer.queryInterface(IID_IBasicAudio, audio);
  double volumeDb = options.volumeDb;
  if (audio) {
    audio->put_Volume(hundredths(volumeDb));
    audio->put_Balance(hundredths(options.balanceDb));
  }

  ComPtr<IPin> out, in;
  source->FindPin(host::WaveOutputPin::kName, out.put());
  renderer->FindPin(L"renderInputPin", in.put());
  if (!out || !in) return fail(kPlaybackFailed, "the renderer has no input pin named renderInputPin");
  if (HRESULT hr = graph->ConnectDirect(out.get(), in.get(), nullptr); FAILED(hr)) {
    return fail(kCannotPlayFile, "the renderer refuses the format of " + options.file + ": " +
                                     host::describeWaveFormat(parse.layout.format) + " (" + errorName(hr) +
                                     "); convert it to PCM or IEEE float, e.g. sox " + options.file +
                                     " -b 16 converted.wav");
  }

  if (options.showProperties) return showProperties(in.get(), whenPaused.get());

  if (options.startSeconds > 0) graph->seek(REFERENCE_TIME(std::llround(options.startSeconds * 1e7)));
  double rate = options.rate;
  if (rate != 1.0) graph->setRate(rate);

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  Terminal terminal;
  if (HRESULT hr = graph->run(); FAILED(hr))
    return fail(kPlaybackFailed, "playback cannot start (" + errorName(hr) + ")");

  const REFERENCE_TIME length = graph->duration();
  bool paused = false;
  auto lastStatus = std::chrono::steady_clock::time_point{};
  while (true) {
    if (interruptedBy) {
      graph->stop();
      terminal.finish();
      return 128 + interruptedBy.load();
    }
    while (auto event = graph->nextEvent(std::chrono::milliseconds(terminal.interactive() ? 0 : 200))) {
      if (event->code == EC_COMPLETE) {
        terminal.status(clockText(length) + " / " + clockText(length));
        graph->stop();
        return kPlayed;
      }
      if (event->code == EC_ERRORABORT) {
        graph->stop();
        terminal.finish();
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
          graph->stop();
          return kPlayed;
        case Key::Space:
          paused = !paused;
          paused ? graph->pause() : graph->run();
          break;
        case Key::Left:
        case Key::Right: {
          const REFERENCE_TIME step = *key == Key::Left ? -50000000 : 50000000;
          graph->seek(std::clamp<REFERENCE_TIME>(graph->position() + step, 0, length));
          break;
        }
        case Key::Up:
        case Key::Down:
          rate = std::clamp(std::round((rate + (*key == Key::Up ? 0.1 : -0.1)) * 10) / 10, 0.5, 2.0);
          graph->setRate(rate);
          break;
        case Key::Plus:
        case Key::Minus:
          volumeDb = std::clamp(volumeDb + (*key == Key::Plus ? 1.0 : -1.0), -100.0, 0.0);
          if (audio) audio->put_Volume(hundredths(volumeDb));
          break;
      }
    }
    const auto now = std::chrono::steady_clock::now();
    if (terminal.showsStatus() && now - lastStatus > std::chrono::milliseconds(100)) {
      lastStatus = now;
      char line[160];
      std::snprintf(line, sizeof line, "%s / %s  rate %.1f  volume %.0f dB%s", clockText(graph->position()).c_str(),
                    clockText(length).c_str(), rate, volumeDb, paused ? "  [paused]" : "");
      terminal.status(line);
    }
  }
}

}  // namespace va::vaplay
