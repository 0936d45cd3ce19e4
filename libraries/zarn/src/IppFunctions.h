// The ValoIPP functions zarn uses, looked up by name in a loaded module: the
// original fourteen and the six for per-bin work, which the module runs in
// the code its processor suits best. A table is complete, or its entries
// are not to be called.
#pragma once

#include "ValoIPP.h"
#include "platform.h"

struct TIppFunctions {
  decltype(&::ippsMagnitude_32fc) ippsMagnitude_32fc = nullptr;
  decltype(&::ippsPhase_32fc) ippsPhase_32fc = nullptr;
  decltype(&::ippsFFTFwd_RToCCS_32f) ippsFFTFwd_RToCCS_32f = nullptr;
  decltype(&::ippsFFTInv_CCSToR_32f) ippsFFTInv_CCSToR_32f = nullptr;
  decltype(&::ippsFFTInitAlloc_R_32f) ippsFFTInitAlloc_R_32f = nullptr;
  decltype(&::ippsFFTFree_R_32f) ippsFFTFree_R_32f = nullptr;
  decltype(&::ippsMul_32f) ippsMul_32f = nullptr;
  decltype(&::ippsMul_32f_I) ippsMul_32f_I = nullptr;
  decltype(&::ippsMalloc_32f) ippsMalloc_32f = nullptr;
  decltype(&::ippsFree) ippsFree = nullptr;
  decltype(&::ippsMove_32f) ippsMove_32f = nullptr;
  decltype(&::ippsCopy_32f) ippsCopy_32f = nullptr;
  decltype(&::ippsAdd_32f_I) ippsAdd_32f_I = nullptr;
  decltype(&::ippsZero_32f) ippsZero_32f = nullptr;
  decltype(&::ippsPowerSpectr_32fc) ippsPowerSpectr_32fc = nullptr;
  decltype(&::ippsMul_32fc) ippsMul_32fc = nullptr;
  decltype(&::ippsAddProduct_32f) ippsAddProduct_32f = nullptr;
  decltype(&::ippsDotProd_32f) ippsDotProd_32f = nullptr;
  decltype(&::ippsMax_32f) ippsMax_32f = nullptr;
  decltype(&::ippsMaxAbs_32f) ippsMaxAbs_32f = nullptr;

  // Looks every entry up in `module`; true when all were found.
  bool Resolve(HMODULE module);
};
