// Every wait of the delivery path ends when the filter stops, wherever the
// Stop falls. The race of interest: Stop wakes the waiters when it releases
// the ring and marks the filter stopped only afterwards; a waiter that looks
// at the ring in between must neither lose that wake-up nor wait for ever.
// A hook places Stop's first half exactly as the wait begins.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "PlaybackRig.h"
#include "RendererProbe.h"

namespace va::test {
namespace {

constexpr REFERENCE_TIME ms = 10000;

struct DrainWaitCase {
  const char* name;
  // The call that must wait for the queued audio to play out.
  std::function<HRESULT(PlaybackRig&)> call;
};
void PrintTo(const DrainWaitCase& c, std::ostream* out) { *out << c.name; }

class DeliveryWait : public ::testing::TestWithParam<DrainWaitCase> {};

TEST_P(DeliveryWait, EndsWhenStopReleasesTheRingAsTheWaitBegins) {
  PlaybackRig rig;
  const std::string started = rig.start();
  if (started == "no private sound server") GTEST_SKIP() << "Wine's DirectSound needs the private sound server: run through ./va test";
  ASSERT_EQ("", started);
  // Paused without render-when-paused: queued audio waits, so the delivery
  // below has to wait for it.
  ASSERT_EQ(S_OK, rig.filter->Pause());
  ASSERT_EQ(S_OK, rig.upstream.deliver(TestSample::make(pcmPattern(4410), TestSample::Times{0, 100 * ms})));

  VaAudioRenderProbe probe(rig.filter.get());
  std::atomic<bool> hookRan{false};
  probe.onDrainWait([&] {
    if (hookRan.exchange(true)) return;
    probe.releaseRingAsStopDoes();
  });
  StreamingThread streaming({[&] { return GetParam().call(rig); }});
  for (int i = 0; i < 200 && !hookRan; ++i) Sleep(10);
  ASSERT_TRUE(hookRan) << "the call did not wait for the queued audio";
  // Stop's second half: the filter is marked stopped; the ring is gone, so
  // nothing is signalled again.
  EXPECT_EQ(S_OK, rig.filter->Stop());
  const bool ended = streaming.finish(3000);
  if (!ended) {
    probe.wakeDrainWait();
    ASSERT_TRUE(streaming.finish(10000));
  }
  probe.onDrainWait(nullptr);
  EXPECT_TRUE(ended) << GetParam().name << " still waited 3 s after Stop: its wake-up was lost";
}

const DrainWaitCase kDrainWaitCases[] = {
    {"Discontinuity",
     [](PlaybackRig& rig) {
       return rig.upstream.deliver(TestSample::make(pcmPattern(441), TestSample::Times{100 * ms, 110 * ms}, true));
     }},
    {"OversizeSample",
     [](PlaybackRig& rig) {
       return rig.upstream.deliver(TestSample::make(pcmPattern(44100), TestSample::Times{100 * ms, 1100 * ms}));
     }},
    {"FormatChange",
     [](PlaybackRig& rig) {
       WaveType mono = pcmType(1);
       return rig.upstream.deliver(
           TestSample::make(pcmPattern(441, 0, 1), TestSample::Times{100 * ms, 110 * ms}, false, mono.get()));
     }},
    {"EndOfStream", [](PlaybackRig& rig) { return rig.upstream.endOfStream(); }},
};
INSTANTIATE_TEST_SUITE_P(Calls, DeliveryWait, ::testing::ValuesIn(kDrainWaitCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace va::test
