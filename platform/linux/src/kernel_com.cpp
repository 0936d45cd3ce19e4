// COM task memory and the per-thread COM initialisation count. There are no
// apartments here: the count only keeps the platform's answers.
#include <cstdint>
#include <cstdlib>

#include "platform.h"

namespace {

// Larger requests fail as the platform's do, instead of reaching an allocator
// that may abort on them.
constexpr SIZE_T largestAllocation = PTRDIFF_MAX;

struct ComThreadState {
  ULONG initCount = 0;
  DWORD model = 0;
};
thread_local ComThreadState comState;

}  // namespace

extern "C" LPVOID CoTaskMemAlloc(SIZE_T size) {
  if (size > largestAllocation)
    return nullptr;
  // A zero-byte block is still a distinct block the caller frees.
  return std::malloc(size ? size : 1);
}

extern "C" LPVOID CoTaskMemRealloc(LPVOID p, SIZE_T size) {
  if (!p)
    return CoTaskMemAlloc(size);
  if (size == 0) {
    std::free(p);
    return nullptr;
  }
  if (size > largestAllocation)
    return nullptr;
  return std::realloc(p, size);
}

extern "C" void CoTaskMemFree(LPVOID p) { std::free(p); }

extern "C" HRESULT CoInitializeEx(LPVOID reserved, DWORD flags) {
  if (reserved || (flags & ~DWORD{COINIT_APARTMENTTHREADED | 0x4 | 0x8}))
    return E_INVALIDARG;
  const DWORD model = flags & COINIT_APARTMENTTHREADED;
  if (comState.initCount > 0 && comState.model != model)
    return RPC_E_CHANGED_MODE;
  comState.model = model;
  return comState.initCount++ == 0 ? S_OK : S_FALSE;
}

extern "C" HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

extern "C" void CoUninitialize() {
  if (comState.initCount > 0)
    --comState.initCount;
}
