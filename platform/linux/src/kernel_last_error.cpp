/*
 * Keeps one error code per thread, unchanged until that thread sets another.
 */
#include "platform.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

extern "C" DWORD GetLastError() { return lastError; }

extern "C" void SetLastError(DWORD error) { lastError = error; }
