/*
 * Fills the function table from one loaded module by exported name and reports whether every
 * lookup succeeded.
 */
#include "IppFunctions.h"

#include <type_traits>

bool TIppFunctions::Resolve(HMODULE module) {
  bool complete = true;
  // The cast takes its type from the entry passed in, so nothing checks that the name string
  // matches it.
  auto lookUp = [&](auto& entry, const char* name) {
    // Through void(*)(): the one function type a cast may pass unremarked.
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(
        reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    // One null makes the result false for good, yet later lookups still run and overwrite their
    // entries.
    complete = complete && entry != nullptr;
  };
  // A field added to the table needs its own lookup here, or completeness ignores it.
  lookUp(ippsFFTFwd_RToCCS_32f, "ippsFFTFwd_RToCCS_32f");
  lookUp(ippsFFTInv_CCSToR_32f, "ippsFFTInv_CCSToR_32f");
  lookUp(ippsFFTInitAlloc_R_32f, "ippsFFTInitAlloc_R_32f");
  lookUp(ippsFFTFree_R_32f, "ippsFFTFree_R_32f");
  lookUp(ippsMagnitude_32fc, "ippsMagnitude_32fc");
  lookUp(ippsPhase_32fc, "ippsPhase_32fc");
  lookUp(ippsMul_32f, "ippsMul_32f");
  lookUp(ippsMul_32f_I, "ippsMul_32f_I");
  lookUp(ippsMalloc_32f, "ippsMalloc_32f");
  lookUp(ippsFree, "ippsFree");
  lookUp(ippsMove_32f, "ippsMove_32f");
  lookUp(ippsCopy_32f, "ippsCopy_32f");
  lookUp(ippsAdd_32f_I, "ippsAdd_32f_I");
  lookUp(ippsZero_32f, "ippsZero_32f");
  lookUp(ippsPowerSpectr_32fc, "ippsPowerSpectr_32fc");
  lookUp(ippsMul_32fc, "ippsMul_32fc");
  lookUp(ippsAddProduct_32f, "ippsAddProduct_32f");
  lookUp(ippsDotProd_32f, "ippsDotProd_32f");
  lookUp(ippsMax_32f, "ippsMax_32f");
  lookUp(ippsMaxAbs_32f, "ippsMaxAbs_32f");
  return complete;
}
