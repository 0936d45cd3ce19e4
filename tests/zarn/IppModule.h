// A ValoIPP variant loaded for a test, with its signal-processing functions
// typed after the module's own declarations, and the processor-feature
// controls of the product modules (which the stretcher does not use).
#pragma once

#include <string>

#include "ValoIPP.h"
#include "platform.h"

namespace zarn_test {

// Loads one module at run time and exposes its exports as typed function pointers, so a test can
// call several builds of the same functions side by side. The constructor looks up each export by
// name, and callers check complete() before calling through the required pointers and
// hasCpuControl() before the optional ones. The pointers lead into the loaded module, so they must
// not be used after this object is destroyed.
class IppModule {
 public:
  explicit IppModule(const std::string& path) : _module(LoadLibraryA(path.c_str())) {
    // A failed load leaves every pointer null and _missing at 0, which is why complete() tests
    // loaded() as well as the count.
    if (_module == nullptr) return;
    bind(FFTFwd_RToCCS, "ippsFFTFwd_RToCCS_32f");
    bind(FFTInv_CCSToR, "ippsFFTInv_CCSToR_32f");
    bind(FFTInitAlloc_R, "ippsFFTInitAlloc_R_32f");
    bind(FFTFree_R, "ippsFFTFree_R_32f");
    bind(Magnitude, "ippsMagnitude_32fc");
    bind(Phase, "ippsPhase_32fc");
    bind(Mul, "ippsMul_32f");
    bind(Mul_I, "ippsMul_32f_I");
    bind(Malloc, "ippsMalloc_32f");
    bind(Free, "ippsFree");
    bind(Move, "ippsMove_32f");
    bind(Copy, "ippsCopy_32f");
    bind(Add_I, "ippsAdd_32f_I");
    bind(Zero, "ippsZero_32f");
    bind(PowerSpectr, "ippsPowerSpectr_32fc");
    bind(Mul_C, "ippsMul_32fc");
    bind(AddProduct, "ippsAddProduct_32f");
    bind(DotProd, "ippsDotProd_32f");
    bind(Max, "ippsMax_32f");
    bind(MaxAbs, "ippsMaxAbs_32f");
    // Absence of these three is not counted, so a module without them can still be complete.
    bindOptional(GetCpuFeatures, "ippGetCpuFeatures");
    bindOptional(SetCpuFeatures, "ippSetCpuFeatures");
    bindOptional(GetEnabledCpuFeatures, "ippGetEnabledCpuFeatures");
  }
  ~IppModule() {
    if (_module != nullptr) FreeLibrary(_module);
  }
  // A copy would hold the same handle, and the module would be released twice.
  IppModule(const IppModule&) = delete;
  IppModule& operator=(const IppModule&) = delete;

  bool loaded() const { return _module != nullptr; }
  bool complete() const { return loaded() && _missing == 0; }
  bool hasCpuControl() const { return GetCpuFeatures && SetCpuFeatures && GetEnabledCpuFeatures; }

  // decltype does not evaluate its operand, so these types follow the header's declarations
  // without the test having to link against the functions.
  decltype(&ippsFFTFwd_RToCCS_32f) FFTFwd_RToCCS = nullptr;
  decltype(&ippsFFTInv_CCSToR_32f) FFTInv_CCSToR = nullptr;
  decltype(&ippsFFTInitAlloc_R_32f) FFTInitAlloc_R = nullptr;
  decltype(&ippsFFTFree_R_32f) FFTFree_R = nullptr;
  decltype(&ippsMagnitude_32fc) Magnitude = nullptr;
  decltype(&ippsPhase_32fc) Phase = nullptr;
  decltype(&ippsMul_32f) Mul = nullptr;
  decltype(&ippsMul_32f_I) Mul_I = nullptr;
  decltype(&ippsMalloc_32f) Malloc = nullptr;
  decltype(&ippsFree) Free = nullptr;
  decltype(&ippsMove_32f) Move = nullptr;
  decltype(&ippsCopy_32f) Copy = nullptr;
  decltype(&ippsAdd_32f_I) Add_I = nullptr;
  decltype(&ippsZero_32f) Zero = nullptr;
  decltype(&ippsPowerSpectr_32fc) PowerSpectr = nullptr;
  decltype(&ippsMul_32fc) Mul_C = nullptr;
  decltype(&ippsAddProduct_32f) AddProduct = nullptr;
  decltype(&ippsDotProd_32f) DotProd = nullptr;
  decltype(&ippsMax_32f) Max = nullptr;
  decltype(&ippsMaxAbs_32f) MaxAbs = nullptr;
  decltype(&ippGetCpuFeatures) GetCpuFeatures = nullptr;
  decltype(&ippSetCpuFeatures) SetCpuFeatures = nullptr;
  decltype(&ippGetEnabledCpuFeatures) GetEnabledCpuFeatures = nullptr;

 private:
  template <typename F>
  void bind(F& entry, const char* name) {
    // Through void(*)(): the one function type a cast may pass unremarked.
    entry = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(_module, name)));
    // One absent export, or a misspelt name, is enough to make complete() false; the remaining
    // lookups still run.
    if (entry == nullptr) ++_missing;
  }
  template <typename F>
  void bindOptional(F& entry, const char* name) {
    entry = reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(_module, name)));
  }

  HMODULE _module;
  // Set before the constructor's body runs, so the bind calls there count up from 0.
  int _missing = 0;
};

}  // namespace zarn_test
