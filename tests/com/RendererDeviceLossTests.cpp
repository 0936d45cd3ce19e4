// A sound device that stops playing while the renderer runs: a play cursor
// that stands still while every call succeeds (Wine's DirectSound once its
// sound server has gone, a device pulled out on Windows), or a call that
// fails. The renderer makes its ring anew on the default device, once; when
// that ring stands still or fails too, the graph hears EC_ERRORABORT and no
// completion. A ring that does not play by design (paused, render-when-paused)
// is not judged by its cursor. Linux only: the virtual device makes the
// faults.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "PlaybackRig.h"
#include "Guids.h"
#include "va_virtual_sound.h"

namespace va::test {
namespace {

namespace vs = va::platform::virtual_sound;
using Clock = std::chrono::steady_clock;

constexpr REFERENCE_TIME ms = 10000;
constexpr DWORD kBytesPerSec = 176400;

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

class RendererDeviceLoss : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!virtualDeviceAvailable()) GTEST_SKIP() << "the faults come from the virtual device of the Linux build";
    vs::setFaults({});
    ASSERT_EQ("", rig.start());
  }
  void TearDown() override { vs::setFaults({}); }

  // `seconds` of audio in 20 ms samples from stream time 0, then the end of
  // the stream, on a streaming thread; running.
  std::unique_ptr<StreamingThread> play(double seconds) {
    EXPECT_EQ(S_OK, rig.filter->Pause());
    samples = cutSamples(pcmPattern(static_cast<std::size_t>(seconds * 44100)), 3528, kBytesPerSec);
    rig.runIn(50 * ms);
    return std::make_unique<StreamingThread>(deliverySteps(rig.upstream, samples, true));
  }

  PlaybackRig rig;
  std::vector<ComPtr<IMediaSample>> samples;
};

TEST_F(RendererDeviceLoss, ARingThatStandsStillIsMadeAnewAndPlaysOn) {
  auto streaming = play(3.0);
  Sleep(700);
  vs::Faults faults;
  faults.existingBuffersStall = true;
  vs::setFaults(faults);
  const DWORD stalledAt = timeGetTime();
  ASSERT_TRUE(streaming->finish(8000)) << "the stream did not end";
  EXPECT_TRUE(rig.graph.waitFor(EC_COMPLETE, 2000)) << "no EC_COMPLETE after the ring was made anew";
  EXPECT_EQ(0u, rig.graph.count(EC_ERRORABORT));

  // The new ring's run: audio heard after the stall, on a buffer of its own.
  const std::vector<vs::PlayedRun> runs = vs::recording();
  std::size_t heardAfter = 0;
  double firstAfterMs = -1;
  for (const vs::PlayedRun& run : runs) {
    if (run.firstFrameTimerMs < stalledAt) continue;
    heardAfter += run.bytes.size();
    if (firstAfterMs < 0 && !run.bytes.empty()) firstAfterMs = run.firstFrameTimerMs - stalledAt;
  }
  std::printf("[ measured ] the new ring played %.0f ms after the cursor stood still; %.2f s heard after it\n",
              firstAfterMs, double(heardAfter) / kBytesPerSec);
  EXPECT_GT(double(heardAfter) / kBytesPerSec, 1.0) << "the stream was not heard on a new ring";
  // Half a second of standing still, a pass of the clock thread at most
  // 100 ms later, and a loaded machine's delay.
  EXPECT_GE(firstAfterMs, 400.0);
  EXPECT_LT(firstAfterMs, 1500.0);
}

struct AbortCase {
  const char* name;
  vs::Faults faults;
  HRESULT reported;
};
void PrintTo(const AbortCase& c, std::ostream* out) { *out << c.name; }

class RendererDeviceAbort : public RendererDeviceLoss, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(RendererDeviceAbort, ReachesTheGraphAsErrorAbortAndNoCompletion) {
  auto streaming = play(4.0);
  Sleep(700);
  const auto faulted = Clock::now();
  vs::setFaults(GetParam().faults);
  const auto abort = rig.graph.waitFor(EC_ERRORABORT, 3000);
  const double abortMs = msSince(faulted);
  ASSERT_TRUE(abort) << "the lost device was not reported";
  std::printf("[ measured ] %s: EC_ERRORABORT %.0f ms after the fault\n", GetParam().name, abortMs);
  EXPECT_EQ(GetParam().reported, HRESULT(abort->parameter1));
  // Two rings judged, half a second each at most, with a loaded machine's
  // delay: well within what a player may take to end.
  EXPECT_LT(abortMs, 2500.0);
  // The delivery and the end of stream give up rather than wait for a
  // device that plays nothing.
  EXPECT_TRUE(streaming->finish(2000)) << "the streaming thread still waits after the abort";
  const auto stopping = Clock::now();
  EXPECT_EQ(S_OK, rig.filter->Stop());
  EXPECT_LT(msSince(stopping), 1000.0);
  if (!streaming->finish(0)) ASSERT_TRUE(streaming->finish(5000));
  EXPECT_EQ(0u, rig.graph.count(EC_COMPLETE)) << "a stream lost with its device was reported complete";
  EXPECT_EQ(1u, rig.graph.count(EC_ERRORABORT));
}

vs::Faults allStall() {
  vs::Faults faults;
  faults.allBuffersStall = true;
  return faults;
}
vs::Faults positionFails() {
  vs::Faults faults;
  faults.getCurrentPosition = DSERR_GENERIC;
  return faults;
}

const AbortCase kAbortCases[] = {
    {"EveryRingStandsStill", allStall(), DSERR_NODRIVER},
    {"TheCursorCannotBeRead", positionFails(), DSERR_GENERIC},
};
INSTANTIATE_TEST_SUITE_P(Faults, RendererDeviceAbort, ::testing::ValuesIn(kAbortCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Render-when-paused plays while paused: no graph clock asks for it, and a
// paused ring is not judged by its cursor.
TEST_F(RendererDeviceLoss, APausedRingIsNotJudgedByItsCursor) {
  ComPtr<IRenderWhenPaused> whenPaused;
  ASSERT_EQ(S_OK, rig.filter.queryInterface(IID_IRenderWhenPaused, whenPaused));
  ASSERT_EQ(S_OK, whenPaused->put_RenderWhenPaused(TRUE));
  ASSERT_EQ(S_OK, rig.filter->Pause());
  ASSERT_EQ(S_OK, rig.upstream.deliver(TestSample::make(pcmPattern(4410))));
  vs::setFaults(allStall());
  EXPECT_FALSE(rig.graph.waitFor(EC_ERRORABORT, 1200)) << "a paused ring was judged by its cursor";
  EXPECT_EQ(S_OK, rig.filter->Stop());
}

}  // namespace
}  // namespace va::test
