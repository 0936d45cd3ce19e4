// Small helpers shared by the kernel tests.
#pragma once

#include <chrono>
#include <memory>

#include "platform.h"

struct HandleCloser {
  void operator()(void* handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

inline UniqueHandle makeEvent(bool manualReset, bool signalled = false) {
  return UniqueHandle(CreateEventA(nullptr, manualReset, signalled, nullptr));
}

inline long long millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// A handle value no object has: not null, not a pseudo-handle, never handed out.
inline HANDLE bogusHandle() { return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0x7654320)); }
