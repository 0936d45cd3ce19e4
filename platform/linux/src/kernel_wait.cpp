// Waits on events, semaphores and threads, with time-outs.
#include <chrono>
#include <new>
#include <optional>
#include <span>

#include "kernel_objects.h"

using namespace va::platform::kernel;

namespace {

using Objects = std::span<const std::shared_ptr<WaitableObject>>;

// Takes what the wait needs if it can be had now: for wait-any the first
// signalled object in array order, for wait-all every object at once.
std::optional<DWORD> trySatisfy(Objects objects, bool waitAll) {
  if (waitAll) {
    for (const auto& object : objects)
      if (!object->isSignalled())
        return std::nullopt;
    for (const auto& object : objects)
      object->consume();
    return WAIT_OBJECT_0;
  }
  for (size_t i = 0; i < objects.size(); ++i) {
    if (objects[i]->isSignalled()) {
      objects[i]->consume();
      return WAIT_OBJECT_0 + static_cast<DWORD>(i);
    }
  }
  return std::nullopt;
}

// Keeps a waiter registered with every object for its own lifetime; made and
// destroyed with syncLock() held.
class Registration {
 public:
  Registration(Objects objects, std::condition_variable* waiter) : _objects(objects), _waiter(waiter) {
    try {
      for (; _registered < objects.size(); ++_registered)
        objects[_registered]->addWaiter(waiter);
    } catch (...) {
      unregister();
      throw;
    }
  }
  ~Registration() { unregister(); }
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;

 private:
  void unregister() {
    for (size_t i = 0; i < _registered; ++i)
      _objects[i]->removeWaiter(_waiter);
    _registered = 0;
  }

  Objects _objects;
  std::condition_variable* _waiter;
  size_t _registered = 0;
};

DWORD waitFor(Objects objects, bool waitAll, DWORD milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  std::condition_variable wake;
  std::unique_lock lock(syncLock());
  if (auto result = trySatisfy(objects, waitAll))
    return *result;
  if (milliseconds == 0)
    return WAIT_TIMEOUT;
  Registration registration(objects, &wake);
  for (;;) {
    if (milliseconds == INFINITE) {
      wake.wait(lock);
    } else if (wake.wait_until(lock, deadline) == std::cv_status::timeout) {
      return trySatisfy(objects, waitAll).value_or(WAIT_TIMEOUT);
    }
    if (auto result = trySatisfy(objects, waitAll))
      return *result;
  }
}

}  // namespace

extern "C" DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

extern "C" DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  if (!handles) {
    SetLastError(ERROR_NOACCESS);
    return WAIT_FAILED;
  }
  // Held for the whole wait, so a concurrent CloseHandle cannot free an
  // object under it.
  std::shared_ptr<WaitableObject> objects[MAXIMUM_WAIT_OBJECTS];
  for (DWORD i = 0; i < count; ++i) {
    objects[i] = lookupHandle(handles[i]);
    if (!objects[i]) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // Wait-all would have to take one object twice at once.
    if (waitAll) {
      for (DWORD j = 0; j < i; ++j) {
        if (objects[j] == objects[i]) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
      }
    }
  }
  try {
    return waitFor(Objects(objects, count), waitAll != FALSE, milliseconds);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return WAIT_FAILED;
  }
}
