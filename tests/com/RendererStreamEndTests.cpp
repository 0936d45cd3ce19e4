// The end of the stream as a graph counts it, through the built module: a
// graph counts EC_COMPLETE from running renderers, so an end of stream
// received while stopped is accepted and never reported, one received while
// paused is reported only after Run (once the queued audio has played, at
// once when nothing is queued), one inside a flush goes with the flushed
// audio, and one while running is reported once the queued audio has played.
// On the virtual device on Linux and Wine's DirectSound on Windows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <thread>

#include "platform.h"

#include "ComPtr.h"
#include "HresultText.h"
#include "ModuleLoader.h"
#include "SoundServer.h"
#include "TestUpstream.h"
#include "WaveTypes.h"
#include "Guids.h"

namespace {

using va::test::TestSample;

constexpr DWORD kBytesPerSec = 176400;  // 44.1 kHz 16-bit stereo
constexpr REFERENCE_TIME kMs = 10000;
// How long the test watches for an event that must not come.
constexpr DWORD kQuietMs = 400;

RendererModule& module() {
  static RendererModule instance;
  return instance;
}

// `duration` of quiet audio from stream time `start`, or untimed.
ComPtr<IMediaSample> audio(REFERENCE_TIME start, REFERENCE_TIME duration, bool timed = true) {
  std::vector<BYTE> data(std::size_t(duration * (kBytesPerSec / 4) / 10000000 * 4), 1);
  if (!timed) return TestSample::make(std::move(data));
  return TestSample::make(std::move(data), TestSample::Times{start, start + duration});
}

class RendererStreamEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    VA_REQUIRE_VIRTUAL_DEVICE_OR_SOUND_SERVER();
    ASSERT_TRUE(module().loaded()) << "cannot load " << RendererModule::path();
    ASSERT_EQ(hr(S_OK), hr(module().create(IID_IBaseFilter, filter)));
    ASSERT_EQ(hr(S_OK), hr(filter.queryInterface(IID_IPin, pin)));
    ASSERT_EQ(hr(S_OK), hr(filter.queryInterface(IID_IReferenceClock, clock)));
    ASSERT_EQ(hr(S_OK), hr(filter->JoinFilterGraph(&graph, L"renderer")));
    WaveType type = waveType(WAVE_FORMAT_PCM, 2, 44100, 16);
    ASSERT_EQ(hr(S_OK), hr(upstream.connectTo(pin.get(), type.get())));
  }
  void TearDown() override {
    if (!filter) return;
    filter->Stop();
    upstream.disconnect();
    filter->JoinFilterGraph(nullptr, nullptr);
    clock.reset();
    pin.reset();
    EXPECT_EQ(0u, filter.detach()->Release()) << "the renderer leaked a reference";
  }

  REFERENCE_TIME now() {
    REFERENCE_TIME t = 0;
    clock->GetTime(&t);
    return t;
  }
  // Run `lead` from now; returns the start time.
  REFERENCE_TIME run(REFERENCE_TIME lead = 100 * kMs) {
    const REFERENCE_TIME tStart = now() + lead;
    EXPECT_EQ(hr(S_OK), hr(filter->Run(tStart)));
    return tStart;
  }
  // The end of stream on a streaming thread of its own: it may wait for the
  // queued audio.
  std::future<HRESULT> endOfStream() {
    return std::async(std::launch::async, [this] { return upstream.endOfStream(); });
  }
  // No EC_COMPLETE comes within kQuietMs.
  void expectNoCompletion(const char* when) {
    EXPECT_FALSE(graph.waitFor(EC_COMPLETE, kQuietMs)) << "EC_COMPLETE " << when;
  }
  // Exactly one EC_COMPLETE, naming the renderer, in the kQuietMs after the
  // first.
  void expectOneCompletion() {
    Sleep(kQuietMs);
    EXPECT_EQ(1u, graph.count(EC_COMPLETE));
    auto event = graph.waitFor(EC_COMPLETE, 0);
    ASSERT_TRUE(event);
    EXPECT_EQ(S_OK, HRESULT(event->parameter1));
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(filter.get()), event->parameter2);
  }

  va::test::TestGraph graph;
  va::test::TestOutputPin upstream;
  ComPtr<IBaseFilter> filter;
  ComPtr<IPin> pin;
  ComPtr<IReferenceClock> clock;
};

TEST_F(RendererStreamEnd, WhileStoppedIsAcceptedAndNeverReported) {
  EXPECT_EQ(hr(S_OK), hr(upstream.endOfStream()));
  expectNoCompletion("for an end of stream while stopped");
  // Nor later: the next run is a new stream.
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  run();
  expectNoCompletion("at the Run after an end of stream while stopped");
}

TEST_F(RendererStreamEnd, WhilePausedWithNothingQueuedIsReportedAtRun) {
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  EXPECT_EQ(hr(S_OK), hr(upstream.endOfStream()));
  expectNoCompletion("while paused");
  const auto running = std::chrono::steady_clock::now();
  run();
  const auto event = graph.waitFor(EC_COMPLETE, 1000);
  ASSERT_TRUE(event) << "no EC_COMPLETE at Run";
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - running).count();
  std::printf("[ measured ] EC_COMPLETE %.0f ms after Run, nothing queued\n", ms);
  expectOneCompletion();
}

TEST_F(RendererStreamEnd, WhilePausedIsReportedOnceTheAudioHasPlayedAfterRun) {
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  constexpr REFERENCE_TIME kQueued = 300 * kMs;
  ASSERT_EQ(hr(S_OK), hr(upstream.deliver(audio(0, kQueued))));
  std::future<HRESULT> ending = endOfStream();
  expectNoCompletion("while paused with audio queued");
  const REFERENCE_TIME tStart = run();
  const auto event = graph.waitFor(EC_COMPLETE, 3000);
  ASSERT_TRUE(event) << "no EC_COMPLETE after Run";
  const REFERENCE_TIME reported = now() - tStart;
  std::printf("[ measured ] EC_COMPLETE at stream time %.0f ms, after %.0f ms of queued audio\n",
              double(reported) / kMs, double(kQueued) / kMs);
  // The queued audio has played: not before its end (less the 10 ms of the
  // clock thread's early wake-up and its 1 ms margin).
  EXPECT_GE(reported, kQueued - 20 * kMs);
  EXPECT_EQ(hr(S_OK), hr(ending.get()));
  expectOneCompletion();
}

TEST_F(RendererStreamEnd, WhileRenderingWhenPausedIsReportedAtRunOnceTheAudioHasPlayed) {
  ComPtr<IRenderWhenPaused> whenPaused;
  ASSERT_EQ(hr(S_OK), hr(filter.queryInterface(IID_IRenderWhenPaused, whenPaused)));
  ASSERT_EQ(hr(S_OK), hr(whenPaused->put_RenderWhenPaused(TRUE)));
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  // Untimed audio plays at once while rendering when paused.
  ASSERT_EQ(hr(S_OK), hr(upstream.deliver(audio(0, 100 * kMs, false))));
  EXPECT_EQ(hr(S_OK), hr(endOfStream().get())) << "the end of stream waits for the audio played while paused";
  expectNoCompletion("while paused, after the audio played out");
  run();
  EXPECT_TRUE(graph.waitFor(EC_COMPLETE, 1000)) << "no EC_COMPLETE at Run";
  expectOneCompletion();
}

TEST_F(RendererStreamEnd, AStopForgetsAnEndOfStreamHeldWhilePaused) {
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  EXPECT_EQ(hr(S_OK), hr(upstream.endOfStream()));
  ASSERT_EQ(hr(S_OK), hr(filter->Stop()));
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  run();
  expectNoCompletion("for an end of stream that a Stop ended");
}

TEST_F(RendererStreamEnd, AFlushDiscardsAWaitingEndOfStream) {
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  ASSERT_EQ(hr(S_OK), hr(upstream.deliver(audio(0, 300 * kMs))));
  std::future<HRESULT> ending = endOfStream();
  Sleep(100);
  ASSERT_EQ(hr(S_OK), hr(pin->BeginFlush()));
  EXPECT_EQ(std::future_status::ready, ending.wait_for(std::chrono::seconds(2))) << "the flush did not end the wait";
  EXPECT_EQ(hr(S_OK), hr(ending.get()));
  ASSERT_EQ(hr(S_OK), hr(pin->EndFlush()));
  run();
  expectNoCompletion("for an end of stream that a flush discarded");
}

TEST_F(RendererStreamEnd, InsideAFlushIsDiscarded) {
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  const REFERENCE_TIME tStart = run();
  ASSERT_EQ(hr(S_OK), hr(upstream.deliver(audio(0, 100 * kMs))));
  ASSERT_EQ(hr(S_OK), hr(pin->BeginFlush()));
  EXPECT_EQ(hr(S_OK), hr(upstream.endOfStream()));
  ASSERT_EQ(hr(S_OK), hr(pin->EndFlush()));
  expectNoCompletion("for an end of stream inside a flush");
  // The stream after the flush ends as usual.
  ASSERT_EQ(hr(S_OK), hr(upstream.deliver(audio(now() - tStart + 50 * kMs, 100 * kMs))));
  EXPECT_EQ(hr(S_OK), hr(upstream.endOfStream()));
  EXPECT_TRUE(graph.waitFor(EC_COMPLETE, 2000)) << "no EC_COMPLETE for the stream after the flush";
  expectOneCompletion();
}

TEST_F(RendererStreamEnd, WhileRunningIsReportedOnceTheAudioHasPlayed) {
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  const REFERENCE_TIME tStart = run();
  constexpr REFERENCE_TIME kQueued = 300 * kMs;
  ASSERT_EQ(hr(S_OK), hr(upstream.deliver(audio(0, kQueued))));
  EXPECT_EQ(hr(S_OK), hr(upstream.endOfStream()));
  const REFERENCE_TIME reported = now() - tStart;
  std::printf("[ measured ] running: EndOfStream returned at stream time %.0f ms\n", double(reported) / kMs);
  EXPECT_GE(reported, kQueued - 20 * kMs);
  EXPECT_TRUE(graph.waitFor(EC_COMPLETE, 0));
  expectOneCompletion();
}

}  // namespace
