// A recursive critical section that meets the standard lockable
// requirements, so std::lock_guard, std::unique_lock and std::try_to_lock
// guard it.
#pragma once

#include "platform.h"

class CriticalSection {
 public:
  CriticalSection() { InitializeCriticalSection(&_section); }
  ~CriticalSection() { DeleteCriticalSection(&_section); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void lock() { EnterCriticalSection(&_section); }
  void unlock() { LeaveCriticalSection(&_section); }
  bool try_lock() { return TryEnterCriticalSection(&_section) != FALSE; }

 private:
  CRITICAL_SECTION _section;
};
