#include "platform.h"

extern "C" void InitializeCriticalSection(LPCRITICAL_SECTION section) {
  if (!section)
    return;
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&section->mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

extern "C" void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  if (section)
    pthread_mutex_destroy(&section->mutex);
}

extern "C" void EnterCriticalSection(LPCRITICAL_SECTION section) {
  if (section)
    pthread_mutex_lock(&section->mutex);
}

extern "C" BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  return section && pthread_mutex_trylock(&section->mutex) == 0 ? TRUE : FALSE;
}

// A recursive mutex checks its owner, so a leave by a thread that does not
// hold the section changes nothing.
extern "C" void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  if (section)
    pthread_mutex_unlock(&section->mutex);
}
