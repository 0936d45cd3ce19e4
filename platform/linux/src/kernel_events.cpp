// Events and counting semaphores.
#include <new>

#include "kernel_objects.h"

using namespace va::platform::kernel;

namespace {

// Named objects would be shared between processes on the platform; a private
// object under that name would silently break that promise.
template <class T, class... Args>
HANDLE createUnnamed(LPCSTR name, Args... args) {
  if (name) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  try {
    HANDLE handle = insertHandle(std::make_shared<T>(args...));
    // On null, insertHandle has already set the error, so only success clears it.
    if (handle)
      SetLastError(ERROR_SUCCESS);
    return handle;
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

// The lookup takes and releases the table's lock before syncLock() is taken, which keeps the lock
// order. The shared pointer keeps the event alive if another thread closes the handle meanwhile.
BOOL setEventState(HANDLE handle, bool signalled) {
  auto event = lookupHandleAs<Event>(handle);
  if (!event)
    return FALSE;
  std::lock_guard guard(syncLock());
  event->signalled = signalled;
  if (signalled)
    event->wakeWaiters();
  return TRUE;
}

}  // namespace

extern "C" HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
  // Comparing with FALSE turns a non-zero BOOL other than 1 into true.
  return createUnnamed<Event>(name, manualReset != FALSE, initialState != FALSE);
}

extern "C" BOOL SetEvent(HANDLE event) { return setEventState(event, true); }

extern "C" BOOL ResetEvent(HANDLE event) { return setEventState(event, false); }

extern "C" HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCSTR name) {
  // A semaphore may start at zero, but its maximum must be at least 1.
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return createUnnamed<Semaphore>(name, initialCount, maximumCount);
}

extern "C" BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LPLONG previousCount) {
  auto semaphore = lookupHandleAs<Semaphore>(handle);
  if (!semaphore)
    return FALSE;
  if (releaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The room check and the addition share one lock, so no wait or release can change the count
  // between them. With count 3 and maximum 5, releasing 3 fails and the count stays 3; releasing 2
  // brings it to 5.
  std::lock_guard guard(syncLock());
  // Written so that count + releaseCount cannot overflow.
  if (releaseCount > semaphore->maximum - semaphore->count) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  // Written only on success, and before the addition, so the caller gets the old count.
  if (previousCount)
    *previousCount = semaphore->count;
  semaphore->count += releaseCount;
  semaphore->wakeWaiters();
  return TRUE;
}
