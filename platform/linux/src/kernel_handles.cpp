// The handle table. Handle values are never reused, so a handle kept after
// CloseHandle stays invalid instead of reaching a newer object.
#include <algorithm>
#include <cstdint>
#include <new>
#include <unordered_map>

#include "kernel_objects.h"

namespace va::platform::kernel {
namespace {

struct HandleTable {
  std::mutex lock;  // guards the two members below
  std::unordered_map<std::uintptr_t, std::shared_ptr<WaitableObject>> objects;
  std::uintptr_t lastValue = 0x1000;
};

HandleTable& table() {
  static HandleTable instance;
  return instance;
}

// What GetCurrentThread returns, as on the platform.
const std::uintptr_t currentThreadPseudoHandle = static_cast<std::uintptr_t>(-2);

}  // namespace

std::mutex& syncLock() {
  static std::mutex lock;
  return lock;
}

void WaitableObject::removeWaiter(std::condition_variable* waiter) {
  auto found = std::find(_waiters.begin(), _waiters.end(), waiter);
  if (found != _waiters.end())
    _waiters.erase(found);
}

void WaitableObject::wakeWaiters() {
  for (auto* waiter : _waiters)
    waiter->notify_one();
}

HANDLE insertHandle(std::shared_ptr<WaitableObject> object) {
  auto& t = table();
  try {
    std::lock_guard guard(t.lock);
    // Multiples of 4, as the platform's handles are.
    const std::uintptr_t value = t.lastValue + 4;
    t.objects.emplace(value, std::move(object));
    t.lastValue = value;
    return reinterpret_cast<HANDLE>(value);
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

std::shared_ptr<WaitableObject> lookupHandle(HANDLE handle) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  if (value == currentThreadPseudoHandle)
    return currentThread();
  auto& t = table();
  std::lock_guard guard(t.lock);
  auto found = t.objects.find(value);
  return found == t.objects.end() ? nullptr : found->second;
}

}  // namespace va::platform::kernel

using namespace va::platform::kernel;

extern "C" HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(currentThreadPseudoHandle); }

extern "C" BOOL CloseHandle(HANDLE handle) {
  const auto value = reinterpret_cast<std::uintptr_t>(handle);
  if (value == currentThreadPseudoHandle)
    return TRUE;
  std::shared_ptr<WaitableObject> closed;  // released after the table's lock
  auto& t = table();
  {
    std::lock_guard guard(t.lock);
    auto found = t.objects.find(value);
    if (found == t.objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    closed = std::move(found->second);
    t.objects.erase(found);
  }
  return TRUE;
}
