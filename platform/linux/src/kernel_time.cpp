// Millisecond timers, the performance counter and Sleep, all on the
// monotonic clock.
#include <sched.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform.h"
#include "va_linux_timer.h"

namespace {

// Null means the built-in monotonic clock. Only timeGetTime looks here; GetTickCount, the
// performance counter and Sleep ignore a replacement.
std::atomic<DWORD (*)()> replacedClock{nullptr};

LONGLONG monotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<LONGLONG>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Wraps after 2^32 ms, as the platform's counters do.
DWORD monotonicMilliseconds() { return static_cast<DWORD>(monotonicNanoseconds() / 1000000); }

// 100 ns units, the platform's usual frequency and DirectShow's time unit.
constexpr LONGLONG performanceFrequency = 10000000;

}  // namespace

namespace va::platform {

// The release store pairs with the acquire load in timeGetTime, so data prepared before this call
// is visible to the replacement. Passing null restores the monotonic clock.
void setMillisecondClock(DWORD (*clock)()) { replacedClock.store(clock, std::memory_order_release); }

}  // namespace va::platform

extern "C" DWORD timeGetTime() {
  auto* clock = replacedClock.load(std::memory_order_acquire);
  return clock ? clock() : monotonicMilliseconds();
}

// No period is recorded, so begin and end calls need not balance; only zero is refused.
extern "C" MMRESULT timeBeginPeriod(UINT period) { return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }

extern "C" MMRESULT timeEndPeriod(UINT period) { return period == 0 ? TIMERR_NOCANDO : TIMERR_NOERROR; }

extern "C" DWORD GetTickCount() { return monotonicMilliseconds(); }

extern "C" BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  // The divisor is 1000000000 / 10000000 = 100, so 1234567 ns reads as 12345. The frequency must
  // divide 1000000000 exactly, or the count would drift from the reported frequency.
  count->QuadPart = monotonicNanoseconds() / (1000000000 / performanceFrequency);
  return TRUE;
}

extern "C" BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) {
    SetLastError(ERROR_NOACCESS);
    return FALSE;
  }
  frequency->QuadPart = performanceFrequency;
  return TRUE;
}

extern "C" void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  // Tested before the ordinary sleep, which would take INFINITE as a finite number of milliseconds
  // and return after about 49.7 days.
  if (milliseconds == INFINITE) {
    for (;;)
      std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
