/*
 * Supplies one process-wide millisecond clock, built on first use over timeGetTime.
 */
#include "MillisecondClock.h"

namespace {

DWORD systemTimer() { return timeGetTime(); }

}  // namespace

MillisecondClock& MillisecondClock::process() noexcept {
  static MillisecondClock clock(systemTimer);
  return clock;
}
