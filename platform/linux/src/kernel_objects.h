// The objects behind kernel handles and the table that hands the handles
// out. Internal to the platform layer.
//
// Lock order: the handle table's lock is never held while syncLock() is
// taken, and neither is held while user code runs.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform.h"

namespace va::platform::kernel {

// Guards the state of every waitable object. One lock for all of them lets a
// wait on several objects test and consume their states at once, which
// wait-all needs.
std::mutex& syncLock();

// Every member is read and written with syncLock() held.
class WaitableObject {
 public:
  virtual ~WaitableObject() = default;

  virtual bool isSignalled() const = 0;
  // What a satisfied wait takes away: the signal of an auto-reset event, one
  // count of a semaphore, nothing of a thread.
  virtual void consume() {}

  // Each waiting thread registers its own condition variable.
  void addWaiter(std::condition_variable* waiter) { _waiters.push_back(waiter); }
  void removeWaiter(std::condition_variable* waiter);
  void wakeWaiters();

 private:
  std::vector<std::condition_variable*> _waiters;
};

class Event final : public WaitableObject {
 public:
  Event(bool manualReset, bool signalled) : manualReset(manualReset), signalled(signalled) {}
  bool isSignalled() const override { return signalled; }
  void consume() override {
    if (!manualReset)
      signalled = false;
  }

  const bool manualReset;
  bool signalled;
};

class Semaphore final : public WaitableObject {
 public:
  Semaphore(LONG count, LONG maximum) : count(count), maximum(maximum) {}
  bool isSignalled() const override { return count > 0; }
  void consume() override { --count; }

  LONG count;
  const LONG maximum;
};

class Thread final : public WaitableObject {
 public:
  bool isSignalled() const override { return finished; }

  // Set once the thread runs; valid as a target of priority calls only while
  // !finished, because the thread marks itself finished before it exits.
  pid_t tid = 0;
  bool finished = false;
  DWORD exitCode = STILL_ACTIVE;
  // The last level set, answered once the thread has ended.
  int priority = THREAD_PRIORITY_NORMAL;
};

// Adds an object to the table; nullptr with ERROR_NOT_ENOUGH_MEMORY when it
// cannot.
HANDLE insertHandle(std::shared_ptr<WaitableObject> object);

// The object behind a handle, or null for a handle that is not (or no longer)
// in the table. The pseudo-handle of the current thread resolves to it.
std::shared_ptr<WaitableObject> lookupHandle(HANDLE handle);

// The object of a given kind behind a handle; null with ERROR_INVALID_HANDLE
// for an unknown handle or one of another kind.
template <class T>
std::shared_ptr<T> lookupHandleAs(HANDLE handle) {
  auto object = std::dynamic_pointer_cast<T>(lookupHandle(handle));
  if (!object)
    SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

// The calling thread's object, made on first use for threads that
// CreateThread did not start.
std::shared_ptr<Thread> currentThread();

}  // namespace va::platform::kernel
