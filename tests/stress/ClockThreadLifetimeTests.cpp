// A renderer released right after a Pause and a Stop must not free itself
// under a clock thread that the system has not yet scheduled: the thread
// would then begin on freed memory. A hook holds the new thread back at its
// entry, as a busy machine may.
#include <gtest/gtest.h>

#include <atomic>

#include "ClockScheduler.h"
#include "PlaybackRig.h"

namespace va::test {
namespace {

TEST(ClockThreadLifetime, ALastReleaseWaitsForAClockThreadThatHasNotBegun) {
  PlaybackRig rig;
  const std::string started = rig.start();
  if (started == "no private sound server") GTEST_SKIP() << "Wine's DirectSound needs the private sound server: run through ./va test";
  ASSERT_EQ("", started);

  std::atomic<bool> threadBegan{false};
  ClockScheduler::threadStartHook = [&] {
    Sleep(200);
    threadBegan = true;
  };
  ASSERT_EQ(S_OK, rig.filter->Pause());
  ASSERT_EQ(S_OK, rig.filter->Stop());
  // Every reference goes, so the last Release below frees the renderer.
  rig.pin->Disconnect();
  rig.upstream.disconnect();
  rig.filter->JoinFilterGraph(nullptr, nullptr);
  rig.clock.reset();
  rig.pin.reset();
  rig.filter.reset();
  const bool beganBeforeRelease = threadBegan;
  // Without the wait the thread is still held back here; let it go before
  // the hook's captures go out of scope.
  for (int i = 0; i < 100 && !threadBegan; ++i) Sleep(10);
  ClockScheduler::threadStartHook = nullptr;
  EXPECT_TRUE(beganBeforeRelease) << "the renderer was freed before its clock thread began";
}

}  // namespace
}  // namespace va::test
