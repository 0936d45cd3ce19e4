/*
 * Checks that MillisecondClock counts from its first reading, using a timer value set by hand, and
 * that the shared process clock advances with real time.
 */
#include <gtest/gtest.h>

#include "MillisecondClock.h"

namespace {

DWORD fakeTimerMs = 0;
DWORD fakeTimer() { return fakeTimerMs; }

TEST(MillisecondClock, FirstReadingIsTheOrigin) {
  fakeTimerMs = 123456;
  MillisecondClock clock(fakeTimer);
  EXPECT_EQ(clock.now(), 0u);
  fakeTimerMs += 250;
  EXPECT_EQ(clock.now(), 250u);
}

TEST(MillisecondClock, CountsOnAcrossTheTimersWrap) {
  fakeTimerMs = 0xFFFFFFF0u;
  MillisecondClock clock(fakeTimer);
  EXPECT_EQ(clock.now(), 0u);
  // 16 ms up to the wrap and 16 after it make 0x20, as 32-bit unsigned subtraction gives.
  fakeTimerMs = 0x10;
  EXPECT_EQ(clock.now(), 0x20u);
}

TEST(MillisecondClock, ProcessClockFollowsTheSystemTimer) {
  auto& clock = MillisecondClock::process();
  EXPECT_EQ(&clock, &MillisecondClock::process());
  const DWORD before = clock.now();
  Sleep(20);
  const DWORD elapsed = clock.now() - before;
  // Generous bounds: a loaded machine may oversleep.
  EXPECT_GE(elapsed, 15u);
  EXPECT_LT(elapsed, 2000u);
}

}  // namespace
