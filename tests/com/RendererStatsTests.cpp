// IAMAudioRendererStats through the built module: the interface's contract,
// and each statistic against a stream made to show it (an upstream that
// starves, a gap in the time stamps, a sample's length, discontinuities, the
// ring's fullness, another filter's clock running fast), on the virtual
// device on Linux and Wine's DirectSound on Windows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform.h"

#include "ComPtr.h"
#include "HresultText.h"
#include "ModuleLoader.h"
#include "SoundServer.h"
#include "TestClock.h"
#include "TestUpstream.h"
#include "WaveTypes.h"
#include "Guids.h"

namespace {

using va::test::TestSample;

constexpr DWORD kBytesPerSec = 176400;  // 44.1 kHz 16-bit stereo
constexpr REFERENCE_TIME kMs = 10000;

RendererModule& module() {
  static RendererModule instance;
  return instance;
}

LONG bytesFor(REFERENCE_TIME duration) { return LONG(duration * (kBytesPerSec / 4) / 10000000 * 4); }

// `duration` of quiet audio from stream time `start`.
ComPtr<IMediaSample> audio(REFERENCE_TIME start, REFERENCE_TIME duration, bool discontinuity = false) {
  std::vector<BYTE> data(std::size_t(bytesFor(duration)), 1);
  return TestSample::make(std::move(data), TestSample::Times{start, start + duration}, discontinuity);
}

class RendererStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VA_REQUIRE_VIRTUAL_DEVICE_OR_SOUND_SERVER();
    ASSERT_TRUE(module().loaded()) << "cannot load " << RendererModule::path();
    ASSERT_EQ(hr(S_OK), hr(module().create(IID_IBaseFilter, filter)));
    ASSERT_EQ(hr(S_OK), hr(filter.queryInterface(IID_IPin, pin)));
    ASSERT_EQ(hr(S_OK), hr(filter.queryInterface(IID_IAMAudioRendererStats, stats)));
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
    stats.reset();
    clock.reset();
    pin.reset();
    EXPECT_EQ(0u, filter.detach()->Release()) << "the renderer leaked a reference";
  }

  DWORD stat(DWORD param) {
    DWORD value = 0xDEADBEEF, second = 0xDEADBEEF;
    EXPECT_EQ(hr(S_OK), hr(stats->GetStatParam(param, &value, &second))) << "parameter " << param;
    return value;
  }
  REFERENCE_TIME now() {
    REFERENCE_TIME t = 0;
    clock->GetTime(&t);
    return t;
  }
  // Run 100 ms from now; returns the start time.
  REFERENCE_TIME run() {
    const REFERENCE_TIME tStart = now() + 100 * kMs;
    EXPECT_EQ(hr(S_OK), hr(filter->Run(tStart)));
    return tStart;
  }
  // Waits until the renderer's clock reaches stream time `t`.
  void waitForStreamTime(REFERENCE_TIME tStart, REFERENCE_TIME t) {
    while (now() - tStart < t) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  void deliver(const ComPtr<IMediaSample>& sample) { EXPECT_EQ(hr(S_OK), hr(upstream.deliver(sample))); }
  void endAndWaitForCompletion() {
    EXPECT_EQ(hr(S_OK), hr(upstream.endOfStream()));
    EXPECT_TRUE(graph.waitFor(EC_COMPLETE, 5000)) << "no EC_COMPLETE";
  }

  va::test::TestGraph graph;
  va::test::TestOutputPin upstream;
  ComPtr<IBaseFilter> filter;
  ComPtr<IPin> pin;
  ComPtr<IAMAudioRendererStats> stats;
  ComPtr<IReferenceClock> clock;
};

}  // namespace

TEST_F(RendererStatsTest, AnswersEveryParameterAsDocumented) {
  ComPtr<IUnknown> viaStats, viaFilter;
  ASSERT_EQ(hr(S_OK), hr(stats.queryInterface(IID_IUnknown, viaStats)));
  ASSERT_EQ(hr(S_OK), hr(filter.queryInterface(IID_IUnknown, viaFilter)));
  EXPECT_EQ(viaStats.get(), viaFilter.get()) << "one object";

  DWORD value = 7, second = 7;
  EXPECT_EQ(hr(E_POINTER), hr(stats->GetStatParam(AM_AUDREND_STAT_PARAM_BREAK_COUNT, nullptr, &second)));
  EXPECT_EQ(hr(S_OK), hr(stats->GetStatParam(AM_AUDREND_STAT_PARAM_BREAK_COUNT, &value, nullptr)))
      << "the second value is optional";
  for (DWORD unknown : {0u, 13u, 0xFFFFFFFFu})
    EXPECT_EQ(hr(E_INVALIDARG), hr(stats->GetStatParam(unknown, &value, &second))) << unknown;
  for (DWORD slaving : {AM_AUDREND_STAT_PARAM_SLAVE_RATE, AM_AUDREND_STAT_PARAM_SLAVE_DROPWRITE_DUR,
                        AM_AUDREND_STAT_PARAM_SLAVE_HIGHLOWERROR, AM_AUDREND_STAT_PARAM_SLAVE_LASTHIGHLOWERROR,
                        AM_AUDREND_STAT_PARAM_JITTER})
    EXPECT_EQ(hr(E_NOTIMPL), hr(stats->GetStatParam(slaving, &value, &second))) << slaving;
  // Stopped, nothing received yet: every count is 0.
  for (DWORD counted : {AM_AUDREND_STAT_PARAM_BREAK_COUNT, AM_AUDREND_STAT_PARAM_SLAVE_MODE,
                        AM_AUDREND_STAT_PARAM_SILENCE_DUR, AM_AUDREND_STAT_PARAM_LAST_BUFFER_DUR,
                        AM_AUDREND_STAT_PARAM_DISCONTINUITIES, AM_AUDREND_STAT_PARAM_SLAVE_ACCUMERROR,
                        AM_AUDREND_STAT_PARAM_BUFFERFULLNESS}) {
    EXPECT_EQ(hr(S_OK), hr(stats->GetStatParam(counted, &value, &second))) << counted;
    EXPECT_EQ(0u, value) << counted;
    EXPECT_EQ(0u, second) << counted;
  }
}

TEST_F(RendererStatsTest, LastBufferDiscontinuitiesAndFullnessFollowWhatWasQueued) {
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  // Paused, the 200 ms ring does not play: what is queued stays.
  deliver(audio(0, 50 * kMs, true));
  EXPECT_EQ(50u, stat(AM_AUDREND_STAT_PARAM_LAST_BUFFER_DUR));
  EXPECT_EQ(25u, stat(AM_AUDREND_STAT_PARAM_BUFFERFULLNESS));
  deliver(audio(50 * kMs, 40 * kMs));
  EXPECT_EQ(40u, stat(AM_AUDREND_STAT_PARAM_LAST_BUFFER_DUR));
  EXPECT_EQ(45u, stat(AM_AUDREND_STAT_PARAM_BUFFERFULLNESS));
  EXPECT_EQ(1u, stat(AM_AUDREND_STAT_PARAM_DISCONTINUITIES));

  // Played out, the ring is empty again.
  const REFERENCE_TIME tStart = run();
  deliver(audio(90 * kMs, 40 * kMs, true));  // waits for the queue to drain first
  EXPECT_EQ(2u, stat(AM_AUDREND_STAT_PARAM_DISCONTINUITIES));
  endAndWaitForCompletion();
  EXPECT_EQ(0u, stat(AM_AUDREND_STAT_PARAM_BUFFERFULLNESS));
  EXPECT_GE(now() - tStart, 120 * kMs);

  // Stop, then Pause: the counts start again from 0.
  ASSERT_EQ(hr(S_OK), hr(filter->Stop()));
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  EXPECT_EQ(0u, stat(AM_AUDREND_STAT_PARAM_DISCONTINUITIES));
  EXPECT_EQ(0u, stat(AM_AUDREND_STAT_PARAM_LAST_BUFFER_DUR));
}

TEST_F(RendererStatsTest, AnUpstreamThatStarvesTwiceMakesTwoBreaks) {
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  const REFERENCE_TIME tStart = run();
  REFERENCE_TIME t = 0;
  for (int starve = 0; starve < 3; ++starve) {
    // 100 ms of audio, then nothing until it has run out well before the
    // next, which goes on where the audio stopped.
    deliver(audio(t, 50 * kMs));
    deliver(audio(t + 50 * kMs, 50 * kMs));
    t += 100 * kMs;
    if (starve < 2) waitForStreamTime(tStart, t + 150 * kMs);
  }
  endAndWaitForCompletion();
  EXPECT_EQ(2u, stat(AM_AUDREND_STAT_PARAM_BREAK_COUNT)) << "the end of the stream is no break";
  EXPECT_EQ(0u, stat(AM_AUDREND_STAT_PARAM_SILENCE_DUR)) << "the time stamps had no gap";
}

TEST_F(RendererStatsTest, AGapInTheTimeStampsIsCountedAsSilence) {
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  const REFERENCE_TIME tStart = run();
  deliver(audio(0, 100 * kMs));
  deliver(audio(100 * kMs, 100 * kMs));
  // The audio after the gap comes once the ring has run out, before it is
  // due: the ring stands silent for the gap.
  waitForStreamTime(tStart, 240 * kMs);
  deliver(audio(300 * kMs, 100 * kMs));
  endAndWaitForCompletion();
  const DWORD silence = stat(AM_AUDREND_STAT_PARAM_SILENCE_DUR);
  std::printf("100 ms gap: SILENCE_DUR %lu ms\n", silence + 0ul);
  EXPECT_NEAR(double(silence), 100.0, 10.0);
  EXPECT_EQ(0u, stat(AM_AUDREND_STAT_PARAM_BREAK_COUNT)) << "a gap is no break";
}

TEST_F(RendererStatsTest, AnotherClockRunningFastShowsAsAGrowingError) {
  va::test::FastClock fast(2000.0);  // 0.2 % fast
  ASSERT_EQ(hr(S_OK), hr(filter->SetSyncSource(&fast)));
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  REFERENCE_TIME graphNow = 0;
  fast.GetTime(&graphNow);
  ASSERT_EQ(hr(S_OK), hr(filter->Run(graphNow + 100 * kMs)));

  // Three seconds of audio, delivered as fast as the ring takes it.
  std::thread streaming([&] {
    for (REFERENCE_TIME t = 0; t < 3000 * kMs; t += 50 * kMs)
      if (upstream.deliver(audio(t, 50 * kMs)) != S_OK) return;
    upstream.endOfStream();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int steps = 0;
  const double perSecond =
      va::test::driftPerSecond([&] { return LONG(stat(AM_AUDREND_STAT_PARAM_SLAVE_ACCUMERROR)); }, 2.0, steps);
  std::printf("clock 0.2 %% fast: SLAVE_ACCUMERROR grows %.2f ms/s (%d steps of the renderer's clock left out)\n",
              perSecond, steps);
  EXPECT_NEAR(perSecond, 2.0, 1.0);
  EXPECT_EQ(0u, stat(AM_AUDREND_STAT_PARAM_SLAVE_MODE)) << "measured, not corrected";
  EXPECT_TRUE(graph.waitFor(EC_COMPLETE, 5000)) << "the audio plays on the renderer's own clock";
  streaming.join();
  ASSERT_EQ(hr(S_OK), hr(filter->Stop()));
  ASSERT_EQ(hr(S_OK), hr(filter->SetSyncSource(clock.get())));
  EXPECT_EQ(1, fast.refs()) << "the other clock is let go";
}
