// The module's code variants (plain C, SSE2, AVX2), chosen for a test
// through its processor-feature controls, which hold for the whole process:
// a test that picks one restores the default when it ends.
#pragma once

#include <string>
#include <vector>

#include "IppModule.h"

namespace zarn_test {

struct CodeVariant {
  std::string name;
  // The features to enable, from those the processor has.
  Ipp64u (*features)(Ipp64u detected);
  // What the processor needs for it; 0 for none.
  Ipp64u needs;
};

inline const std::vector<CodeVariant>& codeVariants() {
  static const std::vector<CodeVariant> variants = {
      {"plain", [](Ipp64u) -> Ipp64u { return 0; }, 0},
      {"sse2", [](Ipp64u detected) -> Ipp64u { return detected & ~Ipp64u{ippCPUID_AVX2}; }, ippCPUID_SSE2},
      {"avx2", [](Ipp64u detected) -> Ipp64u { return detected; }, ippCPUID_AVX2},
  };
  return variants;
}

// Selects a code variant in `module` for its lifetime.
class ScopedCodeVariant {
 public:
  ScopedCodeVariant(const IppModule& module, const CodeVariant& variant) : _module(module) {
    if (!module.hasCpuControl() || module.GetCpuFeatures(&_detected, nullptr) != ippStsNoErr) return;
    if ((_detected & variant.needs) != variant.needs) {
      _unsupported = true;
      return;
    }
    _selected = module.SetCpuFeatures(variant.features(_detected)) == ippStsNoErr;
  }
  ~ScopedCodeVariant() {
    if (_selected) _module.SetCpuFeatures(_detected);
  }
  ScopedCodeVariant(const ScopedCodeVariant&) = delete;
  ScopedCodeVariant& operator=(const ScopedCodeVariant&) = delete;

  // False where the processor lacks what the variant needs.
  bool supported() const { return !_unsupported; }
  bool selected() const { return _selected; }

 private:
  const IppModule& _module;
  Ipp64u _detected = 0;
  bool _unsupported = false;
  bool _selected = false;
};

}  // namespace zarn_test
