// Arithmetic shared by the stretcher's stages: phases, the window, rounding.
#pragma once

#include <cmath>

namespace zarn_math {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInvTwoPi = 0.15915494309189535;

// sin and cos of a phase within [-pi, pi] to float precision: quadrant
// reduction (pi/2 in two parts) and the series to r^9 and r^8 on
// |r| <= pi/4. Selects, no branches: loops over it vectorise.
inline void sinCosF(float x, float& s, float& c) {
  // Adding and taking away 1.5 x 2^23 rounds to the nearest integer inline.
  const float q = (x * 0.63661977f + 12582912.0f) - 12582912.0f;
  const float r = (x - q * 1.5707963705062866f) + q * 4.371139e-8f;
  const float r2 = r * r;
  const float sr = r * (1.0f + r2 * (-1.0f / 6 + r2 * (1.0f / 120 + r2 * (-1.0f / 5040 + r2 * (1.0f / 362880)))));
  const float cr = 1.0f + r2 * (-0.5f + r2 * (1.0f / 24 + r2 * (-1.0f / 720 + r2 * (1.0f / 40320))));
  const int m = static_cast<int>(q) & 3;
  const float sb = (m & 1) ? cr : sr;
  const float cb = (m & 1) ? sr : cr;
  s = (m & 2) ? -sb : sb;
  c = ((m + 1) & 2) ? -cb : cb;
}

// x reduced to [-pi, pi] in float, for |x| below 2^21 turns (phases of a
// few turns here). Selects, no branches: loops over it vectorise.
inline float wrapPhaseF(float x) {
  constexpr float kRound = 12582912.0f;  // 1.5 x 2^23
  const float turns = (x * static_cast<float>(kInvTwoPi) + kRound) - kRound;
  return x - static_cast<float>(kTwoPi) * turns;
}

// std::lround's result (halves away from zero) for x whose rounded value
// fits an int, inline: on 32-bit x86 the C library's lround is a call that
// goes through the x87 unit. x - whole is exact: whole has x's sign and is
// within a factor 2 of it (Sterbenz), or is 0.
inline int roundHalfAway(double x) {
  const int whole = static_cast<int>(x);  // toward zero
  const double rest = x - whole;
  return whole + (rest >= 0.5) - (rest <= -0.5);
}

// The periodic Hann window of length n at i: 0 at i = 0, 1 at i = n/2.
inline double periodicHann(int i, int n) { return 0.5 - 0.5 * std::cos(2.0 * kPi * i / n); }

}  // namespace zarn_math
