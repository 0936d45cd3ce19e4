// Holds every thread but the test's own back for a moment after each
// critical section it leaves, as a busy machine may preempt a thread right
// there: whatever the thread runs after dropping its lock then comes late.
//
// On Linux the test program's own LeaveCriticalSection stands in for the
// platform layer's (the module binds to the program's first), leaves the
// section through the platform's, then sleeps. A module's imports on
// Windows cannot be taken over that way: there nothing is held back.
#pragma once

#include "platform.h"

namespace va::test {

// Whether this build holds threads back at all.
bool threadsCanBeHeldBack();

// From construction to destruction, every thread but the one that made it.
class ThreadHoldBack {
 public:
  explicit ThreadHoldBack(DWORD milliseconds);
  ~ThreadHoldBack();
  ThreadHoldBack(const ThreadHoldBack&) = delete;
  ThreadHoldBack& operator=(const ThreadHoldBack&) = delete;
};

}  // namespace va::test
