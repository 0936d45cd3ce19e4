// The pending advise requests of the reference clock, kept by value in the
// renderer's two lists in order of registration.
#pragma once

#include "platform.h"

struct SingleAdvise {
  HEVENT event;     // set once when the time is reached
  DWORD cookie;
  REFERENCE_TIME time;  // due reference time
};

struct PeriodicAdvise {
  HSEMAPHORE semaphore;  // released once per period
  DWORD cookie;
  REFERENCE_TIME next;    // reference time of the next release
  REFERENCE_TIME period;  // > 0
};
