#include <dlfcn.h>

#include <atomic>

#include "ThreadHoldBack.h"

namespace {

std::atomic<DWORD> heldBackMs{0};
std::atomic<DWORD> exemptThread{0};

}  // namespace

// Exported from the program (see the CMakeLists), so the module's calls
// come here rather than to the platform layer.
extern "C" void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  using Leave = void (*)(LPCRITICAL_SECTION);
  static const auto platformLeave = reinterpret_cast<Leave>(dlsym(RTLD_NEXT, "LeaveCriticalSection"));
  platformLeave(section);
  const DWORD ms = heldBackMs.load();
  if (ms != 0 && GetCurrentThreadId() != exemptThread.load()) Sleep(ms);
}

namespace va::test {

bool threadsCanBeHeldBack() { return true; }

ThreadHoldBack::ThreadHoldBack(DWORD milliseconds) {
  exemptThread = GetCurrentThreadId();
  heldBackMs = milliseconds;
}

ThreadHoldBack::~ThreadHoldBack() { heldBackMs = 0; }

}  // namespace va::test
