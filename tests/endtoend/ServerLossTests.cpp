// The sound server goes away while the renderer plays through it: vaplay
// stops with one line and status 1, the graph hears EC_ERRORABORT (also when
// only the last audio was playing out), and a server that comes back is
// played into again. Each test kills a server of its own, never the one the
// tests beside it use.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <optional>
#include <span>
#include <thread>

#include "EndToEnd.h"
#include "FilterGraph.h"
#include "ModuleLoader.h"
#include "PrivateSoundServer.h"
#include "SignalAnalysis.h"
#include "SinkRecorder.h"
#include "SoundServer.h"
#include "TestUpstream.h"
#include "WaveSourceFilter.h"
#include "va_sound_device.h"

using namespace va::test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr unsigned kRate = SinkRecorder::kRate;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

}  // namespace

TEST(ServerLoss, VaplayEndsWithOneLineAndStatusOneSoonAfterTheServerDies) {
  VA_REQUIRE_OWN_SOUND_SERVER();
  PrivateSoundServer server;
  ASSERT_EQ(server.start(), "");
  const std::string dir = scratchDir("killed");
  saveWave(dir + "/in.wav", makeToneWave(440.0, kRate, 2, 6 * kRate));
  // The server dies 1 s after vaplay began to play the 6 s file.
  auto killing = std::async(std::launch::async, [&] {
    const bool playing = server.waitForPlayback(10000);
    std::this_thread::sleep_for(1000ms);
    server.kill();
    return std::make_pair(playing, Clock::now());
  });
  const auto started = Clock::now();
  const RunResult run = runVaplay({dir + "/in.wav"}, server.environment());
  const auto ended = Clock::now();
  const auto [played, killedAt] = killing.get();
  ASSERT_TRUE(played) << "vaplay never played into the server: " << run.err;
  const double afterKill = std::chrono::duration<double, std::milli>(ended - killedAt).count();
  std::printf("[ figures  ] vaplay ran %.0f ms of a 6 s file and ended %.0f ms after the server was killed\n",
              std::chrono::duration<double, std::milli>(ended - started).count(), afterKill);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find("vaplay: playback failed: DSERR_NODRIVER (0x88780078): the sound server went away while "
                         "playing; start it again"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("or use --output FILE.wav"), std::string::npos) << run.err;
  // The renderer sees the loss at its next write into the ring, once the
  // queued audio's time has passed (a ring of 200 ms); a loaded machine
  // takes longer.
  EXPECT_LT(afterKill, 3000.0);
}

namespace {

// The host's graph with the wave source and the renderer module, playing
// through PulseAudio into a server of the test's own.
class ServerLossGraph : public ::testing::Test {
 protected:
  void SetUp() override {
    VA_REQUIRE_OWN_SOUND_SERVER();
    ASSERT_EQ(server.start(), "");
    server.useInThisProcess();
    va::platform::SoundDeviceChoice choice;
    choice.device = "pulse";
    ASSERT_TRUE(va::platform::selectSoundDevice(choice));
    ASSERT_TRUE(module.loaded()) << RendererModule::path();
  }
  void TearDown() override {
    if (graph) graph->shutdown();
    graph.reset();
    renderer.reset();
    source.reset();
    va::platform::selectSoundDevice({});
  }

  RendererModule module;
  PrivateSoundServer server;
  ComPtr<IBaseFilter> source, renderer;
  ComPtr<va::host::FilterGraph> graph;
};

}  // namespace

TEST_F(ServerLossGraph, AServerThatDiesWhilePlayingReachesTheGraphAsErrorAbort) {
  const std::string path = scratchDir("graph") + "/in.wav";
  saveWave(path, makeToneWave(440.0, kRate, 2, 4 * kRate));
  ASSERT_TRUE(va::host::WaveSourceFilter::create(path, source));
  ASSERT_EQ(module.create(IID_IBaseFilter, renderer), S_OK);
  graph = va::host::FilterGraph::create();
  ASSERT_EQ(graph->AddFilter(renderer.get(), L"VaAudioRender"), S_OK);
  ASSERT_EQ(graph->AddFilter(source.get(), L"source"), S_OK);
  ComPtr<IPin> out, in;
  ASSERT_EQ(source->FindPin(L"Output", out.put()), S_OK);
  ASSERT_EQ(renderer->FindPin(L"renderInputPin", in.put()), S_OK);
  ASSERT_EQ(graph->ConnectDirect(out.get(), in.get(), nullptr), S_OK);
  ASSERT_EQ(graph->run(), S_OK);
  std::this_thread::sleep_for(1000ms);

  server.kill();
  const auto killed = Clock::now();
  std::optional<va::host::GraphEvent> event;
  while (!event && msSince(killed) < 6000) {
    event = graph->nextEvent(std::chrono::milliseconds(10));
    if (event && event->code != EC_ERRORABORT && event->code != EC_COMPLETE) event.reset();
  }
  const double reported = msSince(killed);
  ASSERT_TRUE(event) << "no event within 6 s of the kill";
  std::printf("[ figures  ] graph: EC_ERRORABORT %.0f ms after the server was killed\n", reported);
  EXPECT_EQ(event->code, EC_ERRORABORT) << "the stream lost with the server was reported as complete";
  EXPECT_EQ(HRESULT(event->parameter1), DSERR_NODRIVER);
  EXPECT_LT(reported, 3000.0);
  const auto stopping = Clock::now();
  EXPECT_EQ(graph->stop(), S_OK);
  EXPECT_LT(msSince(stopping), 1000.0) << "Stop took long after the loss";
}

namespace {

// A renderer of the module joined to a recording graph, connected to the
// test's upstream and running.
struct RunningRenderer {
  ComPtr<IBaseFilter> filter;
  TestGraph events;
  TestOutputPin upstream;

  std::string start(const RendererModule& module) {
    if (FAILED(module.create(IID_IBaseFilter, filter))) return "no renderer";
    ComPtr<IPin> pin;
    ComPtr<IReferenceClock> clock;
    if (FAILED(filter.queryInterface(IID_IPin, pin)) || FAILED(filter.queryInterface(IID_IReferenceClock, clock)))
      return "no pin or clock";
    if (FAILED(filter->JoinFilterGraph(&events, L"renderer"))) return "JoinFilterGraph failed";
    const WaveType type = pcmType(2, kRate, 16);
    if (FAILED(upstream.connectTo(pin.get(), type.get()))) return "connection refused";
    if (FAILED(filter->Pause())) return "Pause failed";
    REFERENCE_TIME now = 0;
    clock->GetTime(&now);
    if (FAILED(filter->Run(now + 1000000))) return "Run failed";
    return {};
  }
  ~RunningRenderer() {
    if (!filter) return;
    EXPECT_EQ(filter->Stop(), S_OK);
    upstream.disconnect();
    filter->JoinFilterGraph(nullptr, nullptr);
  }
};

// Cuts `audio` into timed samples of 20 ms from stream time `from`.
std::vector<ComPtr<IMediaSample>> timedSamples(const std::vector<BYTE>& audio, REFERENCE_TIME from) {
  constexpr std::size_t kBytes = kRate / 50 * 4;
  std::vector<ComPtr<IMediaSample>> samples;
  for (std::size_t at = 0; at < audio.size(); at += kBytes) {
    const std::size_t end = std::min(audio.size(), at + kBytes);
    const TestSample::Times times{from + bytesToTime(at, kRate * 4), from + bytesToTime(end, kRate * 4)};
    samples.push_back(TestSample::make(std::vector<BYTE>(audio.begin() + at, audio.begin() + end), times));
  }
  return samples;
}

// Delivers every sample; S_OK, or the first other result.
HRESULT deliverAll(TestOutputPin& upstream, const std::vector<ComPtr<IMediaSample>>& samples) {
  for (const auto& sample : samples)
    if (HRESULT hr = upstream.deliver(sample); hr != S_OK) return hr;
  return S_OK;
}

}  // namespace

// The server is killed while the last audio of a first stretch plays and is
// back before the next arrives: the renderer makes its ring anew on the new
// server, and that audio is heard there.
TEST_F(ServerLossGraph, AServerRestartedWhileTheStreamPausesIsPlayedIntoAgain) {
  RunningRenderer running;
  ASSERT_EQ(running.start(module), "");
  TestOutputPin& upstream = running.upstream;
  TestGraph& events = running.events;

  const std::vector<BYTE> tone = makeToneWave(1000.0, kRate, 2, kRate).audio;
  EXPECT_EQ(deliverAll(upstream, timedSamples(tone, 0)), S_OK);
  server.kill();
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(server.start(), "");
  SinkRecorder recorder;
  ASSERT_EQ(recorder.start(), "");
  const auto resumed = Clock::now();
  EXPECT_EQ(deliverAll(upstream, timedSamples(tone, 10000000)), S_OK);
  EXPECT_EQ(upstream.endOfStream(), S_OK);
  EXPECT_TRUE(events.waitFor(EC_COMPLETE, 3000));
  std::printf("[ figures  ] restart: the second second played out %.0f ms after it was first delivered\n",
              msSince(resumed));
  std::this_thread::sleep_for(100ms);
  const Wave heard = recorder.stop();
  EXPECT_EQ(events.count(EC_ERRORABORT), 0u);

  const std::vector<float> left = heard.channel(0);
  const std::optional<std::size_t> heardFrom = onsetFrame(heard);
  ASSERT_TRUE(heardFrom) << "nothing heard on the restarted server";
  const std::size_t onset = *heardFrom;
  ASSERT_LT(onset + kRate * 3 / 4, left.size()) << "too little heard on the restarted server";
  const std::span<const float> sound(left.data() + onset + kRate / 10, kRate / 2);
  std::printf("[ figures  ] restart: heard %.1f dB at %.2f Hz, %.0f ms after the recorder started\n", rmsDb(sound),
              toneFrequency(sound, kRate), 1000.0 * double(onset) / kRate);
  EXPECT_GT(rmsDb(sound), -12.0);
  EXPECT_NEAR(toneFrequency(sound, kRate), 1000.0, 1.0);
  // All of the second second, from its onset to its last loud frame.
  std::size_t last = left.size();
  while (last > onset && std::abs(left[last - 1]) < 0.01f) --last;
  const double heardMs = 1000.0 * double(last - onset) / kRate;
  std::printf("[ figures  ] restart: %.0f ms of the 1000 ms delivered after the restart were heard\n", heardMs);
  EXPECT_NEAR(heardMs, 1000.0, 100.0);
}

// Everything is delivered and the end of stream waits for the last audio to
// play out when the server dies: that audio is lost, and no completion.
TEST_F(ServerLossGraph, AServerThatDiesWhileTheLastAudioPlaysOutIsNoCompletion) {
  RunningRenderer running;
  ASSERT_EQ(running.start(module), "");
  const std::vector<BYTE> tone = makeToneWave(1000.0, kRate, 2, kRate / 2).audio;
  ASSERT_EQ(deliverAll(running.upstream, timedSamples(tone, 0)), S_OK);
  auto ending = std::async(std::launch::async, [&] { return running.upstream.endOfStream(); });
  server.kill();
  const auto killed = Clock::now();
  const auto abort = running.events.waitFor(EC_ERRORABORT, 3000);
  ASSERT_TRUE(abort) << "the lost end of the stream was not reported";
  std::printf("[ figures  ] end of stream: EC_ERRORABORT %.0f ms after the server was killed\n", msSince(killed));
  EXPECT_EQ(HRESULT(abort->parameter1), DSERR_BUFFERLOST);
  EXPECT_EQ(ending.get(), S_OK);
  EXPECT_EQ(running.events.count(EC_COMPLETE), 0u);
}
