// The element loops behind the exported vector functions, one table per
// variant; the exported functions check their arguments and call the
// table of the active variant.
#pragma once

#include "CpuFeatures.h"

namespace valoipp {

struct VectorKernels {
  // complex: len (re, im) pairs.
  void (*magnitude)(const float* complex, float* dst, int len);
  void (*phase)(const float* complex, float* dst, int len);
  void (*mul)(const float* a, const float* b, float* dst, int len);
  void (*mulInPlace)(const float* src, float* srcDst, int len);
  void (*addInPlace)(const float* src, float* srcDst, int len);
  void (*powerSpectrum)(const float* complex, float* dst, int len);
  void (*mulComplex)(const float* a, const float* b, float* dst, int len);
  void (*addProduct)(const float* a, const float* b, float* srcDst, int len);
  // len >= 1 for the reductions.
  float (*dotProduct)(const float* a, const float* b, int len);
  float (*maximum)(const float* x, int len);
  float (*maximumMagnitude)(const float* x, int len);
};

namespace plain { extern const VectorKernels vectorKernels; }
namespace sse2 { extern const VectorKernels vectorKernels; }
namespace avx2 { extern const VectorKernels vectorKernels; }

inline const VectorKernels& activeVectorKernels() {
  switch (activeIsa()) {
    case Isa::Avx2: return avx2::vectorKernels;
    case Isa::Sse2: return sse2::vectorKernels;
    case Isa::Plain: break;
  }
  return plain::vectorKernels;
}

}  // namespace valoipp
