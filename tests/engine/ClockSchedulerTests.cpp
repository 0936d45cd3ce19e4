// The clock scheduler driven on its own: a time base of a controlled timer,
// a log of the test's own and no clock thread. Requests are served by
// doSignal, as the thread's passes serve them.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "ClockScheduler.h"
#include "StatusViews.h"

namespace {

DWORD fakeTimerMs = 0;
DWORD fakeTimer() { return fakeTimerMs; }

constexpr REFERENCE_TIME ms = 10000;
constexpr REFERENCE_TIME never = std::numeric_limits<REFERENCE_TIME>::max();

class ClockSchedulerTest : public testing::Test {
 protected:
  // Paused at millisecond time 0: reference time 0 is now.
  ClockSchedulerTest() : clock(fakeTimer), status(statusLog, clock) {
    fakeTimerMs = 5000;
    clock.now();
    status.stop2pause();
    EXPECT_TRUE(wake.create());
    EXPECT_TRUE(scheduler.createEvents());
  }
  static HANDLE event() { return CreateEventA(nullptr, TRUE, FALSE, nullptr); }
  static bool isSet(HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }

  std::ostringstream statusLog;
  MillisecondClock clock;
  RenderStatus status;
  ClockTimeView timeBase{status};
  std::ostringstream log;
  Event wake;
  CriticalSection clockLock, filterLock;
  ClockScheduler scheduler{timeBase, log, wake, clockLock, filterLock, [] { return true; }};
};

TEST_F(ClockSchedulerTest, SignalsOneShotRequestsWhenDueAndReportsTheNextOne) {
  HANDLE soon = event(), later = event();
  DWORD_PTR soonCookie = 0, laterCookie = 0;
  ASSERT_EQ(S_OK, scheduler.adviseTime(0, 20 * ms, reinterpret_cast<HEVENT>(soon), &soonCookie));
  ASSERT_EQ(S_OK, scheduler.adviseTime(10 * ms, 30 * ms, reinterpret_cast<HEVENT>(later), &laterCookie));
  EXPECT_NE(soonCookie, laterCookie);
  EXPECT_EQ(20 * ms, scheduler.doSignal(0));
  EXPECT_FALSE(isSet(soon));
  // Up to 1 ms early counts as due.
  EXPECT_EQ(40 * ms, scheduler.doSignal(19 * ms));
  EXPECT_TRUE(isSet(soon));
  EXPECT_FALSE(isSet(later));
  EXPECT_EQ(never, scheduler.doSignal(40 * ms));
  EXPECT_TRUE(isSet(later));
  CloseHandle(soon);
  CloseHandle(later);
}

TEST_F(ClockSchedulerTest, UnadviseCancelsAndAnUnknownCookieFails) {
  HANDLE h = event();
  DWORD_PTR cookie = 0;
  ASSERT_EQ(S_OK, scheduler.adviseTime(0, 20 * ms, reinterpret_cast<HEVENT>(h), &cookie));
  EXPECT_EQ(S_OK, scheduler.unadvise(cookie));
  EXPECT_EQ(E_FAIL, scheduler.unadvise(cookie));
  EXPECT_EQ(never, scheduler.doSignal(30 * ms));
  EXPECT_FALSE(isSet(h));
  CloseHandle(h);
}

TEST_F(ClockSchedulerTest, PeriodicRequestsCatchUpAtMostFiveReleasesAPass) {
  HANDLE semaphore = CreateSemaphoreA(nullptr, 0, 100, nullptr);
  DWORD_PTR cookie = 0;
  ASSERT_EQ(S_OK, scheduler.advisePeriodic(10 * ms, 10 * ms, reinterpret_cast<HSEMAPHORE>(semaphore), &cookie));
  // Nine periods behind: five releases, then the next boundary after now.
  EXPECT_EQ(100 * ms, scheduler.doSignal(95 * ms));
  int released = 0;
  while (WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0) ++released;
  EXPECT_EQ(5, released);
  EXPECT_NE(std::string::npos, log.str().find("skipping signals to: 1000000\n")) << log.str();
  CloseHandle(semaphore);
}

TEST_F(ClockSchedulerTest, RefusesRequestsWhileStoppedAndHandsOutNoCookie) {
  status.toStopped();
  DWORD_PTR cookie = 7;
  HANDLE h = event();
  EXPECT_EQ(VFW_E_WRONG_STATE, scheduler.adviseTime(0, 20 * ms, reinterpret_cast<HEVENT>(h), &cookie));
  EXPECT_EQ(0u, cookie);
  REFERENCE_TIME now = -1;
  EXPECT_EQ(S_OK, scheduler.getTime(&now));
  EXPECT_EQ(0, now);
  CloseHandle(h);
}

}  // namespace
