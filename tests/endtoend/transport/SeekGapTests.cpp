// A steady tone from our wave source through the renderer, started, paused,
// resumed, seeked and stopped as a listener does it, recorded from the null
// sink through the real sound server: the clicks and silences of each
// action, and where the silence after the seek comes from, from the
// renderer's log and clock:
//   source restart  the seek call to the first sample after the flush
//                   (the graph's pause, the flush, the source's new thread)
//   due time        that sample waits for the time its stamp and the graph's
//                   Run put it at (the graph's lead on Run, less the above)
//   start rule      the renderer starts its ring at most 10 ms before that
//   device          from the ring's start to the first sound heard, less the
//                   audio the device still played after the flush's cut
// The gap is the sample-exact silence between the cut and the new sound.
// Our own graph host on both targets; Wine's filter graph under Wine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform.h"

#include "ComPtr.h"
#include "FilterGraph.h"
#include "HresultText.h"
#include "LogParameter.h"
#include "SinkRecorder.h"
#include "SoundServer.h"
#include "TransportAnalysis.h"
#include "VaAudioRender.h"
#include "Wave.h"
#include "WaveSourceFilter.h"

namespace va::test {
namespace {

constexpr double kHz = 440.0, kAmplitude = 0.5;
constexpr REFERENCE_TIME kSeekTo = 50000000;  // 5 s

// The moments of the seek as the renderer logged them, in milliseconds of
// its reference clock.
struct SeekLog {
  long long firstSample = 0;  // the first Receive after the flush
  long long due = 0;          // when its stamp and the Run start put it
  long long started = 0;      // the ring's Play
};

std::optional<SeekLog> readSeekLog(const std::string& log) {
  const auto flush = log.rfind("BeginFLush");
  if (flush == std::string::npos) return std::nullopt;
  const std::string after = log.substr(flush);
  std::smatch receive, start;
  if (!std::regex_search(after, receive, std::regex("Receive: [0-9]+ time= [0-9]+ discont\nreceive0: ([0-9]+)")))
    return std::nullopt;
  if (!std::regex_search(after, start, std::regex("checkAudioStart, ts= ([0-9]+)tref=([0-9]+) start!")))
    return std::nullopt;
  return SeekLog{std::stoll(receive[1]), std::stoll(start[1]), std::stoll(start[2])};
}

// The graph the seek goes through.
class Graph {
 public:
  virtual ~Graph() = default;
  virtual HRESULT build(IBaseFilter* source, IPin* out, IBaseFilter* renderer, IPin* in) = 0;
  virtual HRESULT run() = 0;
  virtual HRESULT pause() = 0;
  virtual HRESULT seek(REFERENCE_TIME position) = 0;
  virtual void stop() = 0;
};

class OwnGraph final : public Graph {
 public:
  HRESULT build(IBaseFilter* source, IPin* out, IBaseFilter* renderer, IPin* in) override {
    _graph = host::FilterGraph::create();
    if (HRESULT hr = _graph->AddFilter(renderer, L"renderer"); FAILED(hr)) return hr;
    if (HRESULT hr = _graph->AddFilter(source, L"source"); FAILED(hr)) return hr;
    return _graph->ConnectDirect(out, in, nullptr);
  }
  HRESULT run() override { return _graph->run(); }
  HRESULT pause() override { return _graph->pause(); }
  HRESULT seek(REFERENCE_TIME position) override { return _graph->seek(position); }
  void stop() override {
    if (_graph) _graph->shutdown();
  }

 private:
  ComPtr<host::FilterGraph> _graph;
};

#ifdef _WIN32
class SystemGraph final : public Graph {
 public:
  HRESULT build(IBaseFilter* source, IPin* out, IBaseFilter* renderer, IPin* in) override {
    if (HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                      _graph.putVoid());
        FAILED(hr))
      return hr;
    _source = source;
    _renderer = renderer;
    if (HRESULT hr = _graph->AddFilter(renderer, L"renderer"); FAILED(hr)) return hr;
    if (HRESULT hr = _graph->AddFilter(source, L"source"); FAILED(hr)) return hr;
    return _graph->ConnectDirect(out, in, nullptr);
  }
  HRESULT run() override {
    ComPtr<IMediaControl> control;
    if (HRESULT hr = _graph.queryInterface(IID_IMediaControl, control); FAILED(hr)) return hr;
    return control->Run();
  }
  HRESULT pause() override {
    ComPtr<IMediaControl> control;
    if (HRESULT hr = _graph.queryInterface(IID_IMediaControl, control); FAILED(hr)) return hr;
    return control->Pause();
  }
  HRESULT seek(REFERENCE_TIME position) override {
    ComPtr<IMediaSeeking> seeking;
    if (HRESULT hr = _graph.queryInterface(IID_IMediaSeeking, seeking); FAILED(hr)) return hr;
    LONGLONG at = position;
    return seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  }
  void stop() override {
    if (!_graph) return;
    ComPtr<IMediaControl> control;
    if (SUCCEEDED(_graph.queryInterface(IID_IMediaControl, control))) control->Stop();
    _graph->RemoveFilter(_source);
    _graph->RemoveFilter(_renderer);
    _graph.reset();
  }

 private:
  ComPtr<IGraphBuilder> _graph;
  IBaseFilter* _source = nullptr;
  IBaseFilter* _renderer = nullptr;
};
#endif

class SeekGap : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    ASSERT_EQ(hr(S_OK), hr(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
#endif
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    tonePath = "seek_gap_" + name + ".wav";
    logPath = "seek_gap_" + name + ".txt";
    std::remove(logPath.c_str());
  }
  void TearDown() override {
    std::remove(tonePath.c_str());
    std::remove(logPath.c_str());
#ifdef _WIN32
    CoUninitialize();
#endif
  }

  // Plays the tone, pauses, resumes, seeks and stops, as a listener does;
  // prints the clicks and silences of each action and the parts of the
  // seek's gap, which must not exceed `maxGapMs` when given.
  void measure(Graph& graph, const char* what, std::optional<double> maxGapMs = std::nullopt) {
    writeWav(tonePath, makeTone(kHz, SinkRecorder::kRate, 2, SinkRecorder::kRate * 10, kAmplitude), WaveEncoding::Pcm16);
    ComPtr<IBaseFilter> source;
    ASSERT_TRUE(host::WaveSourceFilter::create(tonePath, source));
    HRESULT created = E_FAIL;
    CUnknown* object =
        withLogParameter(logPath, [&] { return VaAudioRender::CreateInstance(nullptr, &created); });
    ASSERT_EQ(hr(S_OK), hr(created)) << "the renderer needs the sound server";
    ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(hr(S_OK), hr(object->NonDelegatingQueryInterface(IID_IBaseFilter, renderer.putVoid())));
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(hr(S_OK), hr(renderer.queryInterface(IID_IReferenceClock, clock)));
    ComPtr<IPin> out, in;
    ASSERT_EQ(hr(S_OK), hr(source->FindPin(L"Output", out.put())));
    ASSERT_EQ(hr(S_OK), hr(renderer.queryInterface(IID_IPin, in)));

    SinkRecorder recorder;
    ASSERT_EQ(recorder.start(), "");
    ASSERT_EQ(hr(S_OK), hr(graph.build(source.get(), out.get(), renderer.get(), in.get())));
    using Clock = std::chrono::steady_clock;
    std::vector<std::pair<const char*, Clock::time_point>> actions;
    auto act = [&](const char* name, auto call, int thenMs) {
      actions.emplace_back(name, Clock::now());
      EXPECT_TRUE(SUCCEEDED(call())) << name;
      std::this_thread::sleep_for(std::chrono::milliseconds(thenMs));
    };
    act("start", [&] { return graph.run(); }, 1200);
    act("pause", [&] { return graph.pause(); }, 500);
    act("resume", [&] { return graph.run(); }, 800);
    REFERENCE_TIME before = 0;
    clock->GetTime(&before);
    double callMs = 0.0;
    act("seek",
        [&] {
          const auto called = Clock::now();
          const HRESULT result = graph.seek(kSeekTo);
          callMs = std::chrono::duration<double, std::milli>(Clock::now() - called).count();
          return result;
        },
        1000);
    act("stop", [&] { graph.stop(); return S_OK; }, 200);
    const Wave recording = recorder.stop();
    out.reset();
    in.reset();
    clock.reset();
    renderer.reset();
    source.reset();

    std::ifstream file(logPath);
    std::stringstream text;
    text << file.rdbuf();
    const auto seekLog = readSeekLog(text.str());
    ASSERT_TRUE(seekLog) << "the renderer's log holds no seek";
    // Each action's stretch starts a little before it: the recorder's frame
    // 0 is known to some milliseconds only.
    std::vector<std::size_t> frames;
    for (const auto& [name, at] : actions) {
      const double seconds = std::chrono::duration<double>(at - recorder.startedAt()).count() - 0.05;
      frames.push_back(std::size_t(std::max(0.0, seconds) * recording.rate));
    }
    frames.push_back(recording.frames());
    std::optional<ToneFigures> seekFigures;
    for (std::size_t i = 0; i < actions.size(); ++i) {
      const ToneFigures f = measureTone(recording, kAmplitude, kHz, 1.5, frames[i], frames[i + 1]);
      std::printf("%s, %-6s %s\n", what, actions[i].first, describe(f, recording.rate).c_str());
      // Every start and stop of sound ramps: no step beyond the tone's own.
      EXPECT_LT(f.worstRatio, 1.5) << what << ", " << actions[i].first << ": " << describe(f, recording.rate);
      if (std::string(actions[i].first) == "seek") seekFigures = f;
    }
    ASSERT_TRUE(seekFigures && !seekFigures->silences.empty()) << "no gap after the seek";
    const double gap = seekFigures->silences.front().ms(recording.rate);
    const long long seekAt = before / 10000;
    const double restart = double(seekLog->firstSample - seekAt);
    const double due = double(seekLog->due - seekLog->firstSample);
    const double rule = double(seekLog->started - seekLog->due);
    const double device = gap - double(seekLog->started - seekAt);
    std::printf("%s: gap %.1f ms = source restart %.0f (the seek call took %.1f) + due time %.0f + start rule %.0f + "
                "device %.1f ms\n",
                what, gap, restart, callMs, due, rule, device);
    RecordProperty("gap_ms", std::to_string(gap));
    EXPECT_GT(gap, 0.0);
    if (maxGapMs) EXPECT_LE(gap, *maxGapMs) << what;
  }

  std::string tonePath, logPath;
};

TEST_F(SeekGap, ThroughOurGraph) {
  VA_REQUIRE_SOUND_SERVER();
  OwnGraph graph;
  // The device's latency and 20 ms: after the flush the renderer waits only
  // for the first sample and its time stamp. Our PulseAudio stream asks for
  // 40 ms; Wine's DirectSound queues up to about 60 ms on top of the server.
#ifdef _WIN32
  constexpr double kDeviceLatencyMs = 60.0;
#else
  constexpr double kDeviceLatencyMs = 40.0;
#endif
  measure(graph, "our graph", kDeviceLatencyMs + 20.0);
}

#ifdef _WIN32
TEST_F(SeekGap, ThroughWinesGraph) {
  VA_REQUIRE_SOUND_SERVER();
  SystemGraph graph;
  measure(graph, "Wine's graph");
}
#endif

}  // namespace
}  // namespace va::test
