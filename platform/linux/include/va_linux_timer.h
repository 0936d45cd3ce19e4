// Linux only: lets tests drive timeGetTime with a clock of their own.
#pragma once

#include "win/types.h"

namespace va::platform {

// From now on timeGetTime returns clock(); nullptr restores the system
// timer. Safe to call while other threads read the timer; the clock itself
// must be callable from any thread.
void setMillisecondClock(DWORD (*clock)());

}  // namespace va::platform
