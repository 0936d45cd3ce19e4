// An owned thread of the engine's and the wait for its end.
//
// Why the engine waits for the thread's handle and not only for a lock that
// the thread drops as it ends: the dropped lock says the thread is done with
// its object, not that it has left the module's code. The unlock's return
// and the thread function's own return still run in the module, and a host
// may unload the module the moment its last renderer is released; a thread
// preempted in those few instructions then wakes in unmapped code. The
// handle is signalled only once the thread function has returned.
//
// Thread contract: one thread at a time (the owner's lock guards it); never
// joined from the thread itself.
#pragma once

#include "platform.h"

class ThreadHandle {
 public:
  ThreadHandle() = default;
  ~ThreadHandle() { join(); }
  ThreadHandle(const ThreadHandle&) = delete;
  ThreadHandle& operator=(const ThreadHandle&) = delete;

  // Runs entry(parameter) on a new thread; false when none could be made.
  // A thread still held is joined first.
  bool start(LPTHREAD_START_ROUTINE entry, void* parameter) {
    join();
    _handle = CreateThread(nullptr, 0, entry, parameter, 0, nullptr);
    return _handle != nullptr;
  }
  bool setPriority(int priority) { return _handle && SetThreadPriority(_handle, priority) != FALSE; }
  // Returns once the thread has ended (at once without one) and lets its
  // handle go.
  void join() {
    if (!_handle) return;
    WaitForSingleObject(_handle, INFINITE);
    CloseHandle(_handle);
    _handle = nullptr;
  }

 private:
  HANDLE _handle = nullptr;
};
