// Aligned storage for vector instructions. The alignment is a property of
// the allocation itself, so ippsFree needs no size.
#include <cstddef>
#include <new>

#include "ValoIPP.h"

extern "C" {

Ipp32f* VALOIPP_CALL ippsMalloc_32f(int len) {
  if (len <= 0) return nullptr;
  return static_cast<Ipp32f*>(::operator new(static_cast<std::size_t>(len) * sizeof(Ipp32f),
                                             std::align_val_t{kValoIppAlignment}, std::nothrow));
}

void VALOIPP_CALL ippsFree(void* ptr) {
  if (ptr != nullptr) ::operator delete(ptr, std::align_val_t{kValoIppAlignment});
}

}  // extern "C"
