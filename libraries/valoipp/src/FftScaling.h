// What every FFT backend checks and scales in the same way.
#pragma once

#include <cmath>

#include "ValoIPP.h"

namespace valoipp {

inline constexpr int kMinOrder = 1;
inline constexpr int kMaxOrder = 16;

struct FftScaling {
  float forward = 1.0f;
  float inverse = 1.0f;
};

inline bool isValidOrder(int order) { return order >= kMinOrder && order <= kMaxOrder; }

// False for a flag that names no scaling.
inline bool scalingForFlag(int flag, int points, FftScaling& scaling) {
  const double n = points;
  switch (flag) {
    case IPP_FFT_DIV_FWD_BY_N: scaling = {static_cast<float>(1.0 / n), 1.0f}; return true;
    case IPP_FFT_DIV_INV_BY_N: scaling = {1.0f, static_cast<float>(1.0 / n)}; return true;
    case IPP_FFT_DIV_BY_SQRTN: scaling = {static_cast<float>(1.0 / std::sqrt(n)), static_cast<float>(1.0 / std::sqrt(n))}; return true;
    case IPP_FFT_NODIV_BY_ANY: scaling = {1.0f, 1.0f}; return true;
    default: return false;
  }
}

inline void scale(Ipp32f* data, int count, float factor) {
  if (factor == 1.0f) return;
  for (int i = 0; i < count; ++i) data[i] *= factor;
}

}  // namespace valoipp
