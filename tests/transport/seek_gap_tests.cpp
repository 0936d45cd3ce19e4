// Where the silence after a seek while playing comes from, through the real
// sound server: a steady tone from our wave source through the renderer,
// recorded from the null sink; the renderer's log and clock give the parts.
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

#include "platform.h"

#include "ComPtr.h"
#include "FilterGraph.h"
#include "HresultText.h"
#include "Parameters.h"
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

  // Plays the tone for a second, seeks, plays a second more; prints the
  // parts of the gap and returns it in milliseconds.
  void measure(Graph& graph, const char* what) {
    writeWav(tonePath, makeTone(kHz, SinkRecorder::kRate, 2, SinkRecorder::kRate * 10, kAmplitude), WaveEncoding::Pcm16);
    ComPtr<IBaseFilter> source;
    ASSERT_TRUE(host::WaveSourceFilter::create(tonePath, source));
    loadParameterFileOnce();
    parameters::logFile._value = logPath;
    HRESULT created = E_FAIL;
    CUnknown* object = VaAudioRender::CreateInstance(nullptr, &created);
    parameters::logFile._value.clear();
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
    ASSERT_TRUE(SUCCEEDED(graph.run()));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    REFERENCE_TIME before = 0;
    clock->GetTime(&before);
    const auto called = std::chrono::steady_clock::now();
    EXPECT_TRUE(SUCCEEDED(graph.seek(kSeekTo)));
    const double callMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - called).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    graph.stop();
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
    const ToneFigures heard = measureTone(recording, kAmplitude, kHz);
    ASSERT_FALSE(heard.silences.empty()) << describe(heard, recording.rate);
    const double gap = heard.silences.front().ms(recording.rate);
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
  }

  std::string tonePath, logPath;
};

TEST_F(SeekGap, ThroughOurGraph) {
  VA_REQUIRE_SOUND_SERVER();
  OwnGraph graph;
  measure(graph, "our graph");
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
