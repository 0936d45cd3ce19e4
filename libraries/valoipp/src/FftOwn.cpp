// Real transforms of our own, for targets without a packaged FFT: an n-point
// real transform is one n/2-point complex transform (radix 2, bit-reversed
// input) of the even and odd samples taken as real and imaginary parts, and
// one pass that separates the two halves' spectra again.
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include "FftScaling.h"
#include "ValoIPP.h"

namespace {

// Plain struct arithmetic: std::complex<float> multiplication carries NaN
// recovery code that costs more than the butterfly itself.
struct Cf {
  float re;
  float im;
};

inline Cf add(Cf a, Cf b) { return {a.re + b.re, a.im + b.im}; }
inline Cf sub(Cf a, Cf b) { return {a.re - b.re, a.im - b.im}; }
inline Cf mul(Cf a, Cf b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline Cf mulConj(Cf a, Cf b) { return {a.re * b.re + a.im * b.im, a.im * b.re - a.re * b.im}; }
inline Cf conj(Cf a) { return {a.re, -a.im}; }

Cf unitRoot(double turns) {
  const double angle = -2.0 * 3.14159265358979323846 * turns;
  return {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
}

}  // namespace

struct IppsFFTSpec_R_32f {
  int points = 0;  // n
  int half = 0;    // m = n / 2, the complex transform's length
  valoipp::FftScaling scaling;
  std::vector<int> bitReverse;   // m entries
  std::vector<Cf> stageRoots;    // for butterfly span h, e^(-i pi j / h) at [h - 1 + j]
  std::vector<Cf> splitRoots;    // e^(-2 pi i k / n), k < m
  mutable std::vector<Cf> work;  // m values; why a transform setup serves one thread at a time
};

namespace {

void buildTables(IppsFFTSpec_R_32f& spec, int order) {
  const int m = spec.half;
  const int bits = order - 1;
  spec.bitReverse.resize(m);
  for (int i = 0; i < m; ++i) {
    int r = 0;
    for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
    spec.bitReverse[i] = r;
  }
  spec.stageRoots.resize(m > 1 ? m - 1 : 1);
  for (int h = 1; h < m; h *= 2)
    for (int j = 0; j < h; ++j) spec.stageRoots[h - 1 + j] = unitRoot(0.5 * j / h);
  spec.splitRoots.resize(m);
  for (int k = 0; k < m; ++k) spec.splitRoots[k] = unitRoot(static_cast<double>(k) / spec.points);
  spec.work.resize(m);
}

// In-place butterflies over bit-reversed input; Inverse uses e^(+i...).
template <bool Inverse>
void butterflies(Cf* w, int m, const Cf* roots) {
  for (int h = 1; h < m; h *= 2) {
    const Cf* r = roots + (h - 1);
    for (int s = 0; s < m; s += 2 * h) {
      Cf* lo = w + s;
      Cf* hi = w + s + h;
      for (int j = 0; j < h; ++j) {
        const Cf b = Inverse ? mulConj(hi[j], r[j]) : mul(hi[j], r[j]);
        const Cf a = lo[j];
        lo[j] = add(a, b);
        hi[j] = sub(a, b);
      }
    }
  }
}

}  // namespace

extern "C" {

IppStatus VALOIPP_CALL ippsFFTInitAlloc_R_32f(IppsFFTSpec_R_32f** ppFFTSpec, int order, int flag, IppHintAlgorithm hint) {
  if (ppFFTSpec == nullptr) return ippStsNullPtrErr;
  *ppFFTSpec = nullptr;
  if (!valoipp::isValidOrder(order)) return ippStsFftOrderErr;
  valoipp::FftScaling scaling;
  if (!valoipp::scalingForFlag(flag, 1 << order, scaling)) return ippStsFftFlagErr;
  std::unique_ptr<IppsFFTSpec_R_32f> spec(new (std::nothrow) IppsFFTSpec_R_32f);
  if (!spec) return ippStsMemAllocErr;
  spec->points = 1 << order;
  spec->half = spec->points / 2;
  spec->scaling = scaling;
  try {
    buildTables(*spec, order);
  } catch (const std::bad_alloc&) {
    return ippStsMemAllocErr;
  }
  *ppFFTSpec = spec.release();
  return ippStsNoErr;
}

IppStatus VALOIPP_CALL ippsFFTFree_R_32f(IppsFFTSpec_R_32f* pFFTSpec) {
  if (pFFTSpec == nullptr) return ippStsNullPtrErr;
  std::unique_ptr<IppsFFTSpec_R_32f> owned(pFFTSpec);
  return ippStsNoErr;
}

// The source is read completely into the work buffer before the destination
// is written, so both transforms also work in place.
IppStatus VALOIPP_CALL ippsFFTFwd_RToCCS_32f(const Ipp32f* pSrc, Ipp32f* pDst, const IppsFFTSpec_R_32f* pFFTSpec, Ipp8u*) {
  if (pSrc == nullptr || pDst == nullptr || pFFTSpec == nullptr) return ippStsNullPtrErr;
  const int m = pFFTSpec->half;
  Cf* w = pFFTSpec->work.data();
  const int* rev = pFFTSpec->bitReverse.data();
  for (int j = 0; j < m; ++j) w[rev[j]] = {pSrc[2 * j], pSrc[2 * j + 1]};
  butterflies<false>(w, m, pFFTSpec->stageRoots.data());

  auto* out = reinterpret_cast<Cf*>(pDst);
  const Cf* roots = pFFTSpec->splitRoots.data();
  const Cf z0 = w[0];
  for (int k = 1; k < m; ++k) {
    const Cf a = w[k];
    const Cf b = conj(w[m - k]);
    const Cf even = {0.5f * (a.re + b.re), 0.5f * (a.im + b.im)};
    const Cf odd = {0.5f * (a.im - b.im), -0.5f * (a.re - b.re)};  // (a - b) / 2i
    out[k] = add(even, mul(roots[k], odd));
  }
  out[0] = {z0.re + z0.im, 0.0f};
  out[m] = {z0.re - z0.im, 0.0f};
  valoipp::scale(pDst, 2 * m + 2, pFFTSpec->scaling.forward);
  return ippStsNoErr;
}

IppStatus VALOIPP_CALL ippsFFTInv_CCSToR_32f(const Ipp32f* pSrc, Ipp32f* pDst, const IppsFFTSpec_R_32f* pFFTSpec, Ipp8u*) {
  if (pSrc == nullptr || pDst == nullptr || pFFTSpec == nullptr) return ippStsNullPtrErr;
  const int m = pFFTSpec->half;
  Cf* w = pFFTSpec->work.data();
  const int* rev = pFFTSpec->bitReverse.data();
  const auto* in = reinterpret_cast<const Cf*>(pSrc);
  const Cf* roots = pFFTSpec->splitRoots.data();
  // Bins 0 and n/2 of a real signal's spectrum are real: their imaginary
  // parts are ignored.
  const float dc = in[0].re;
  const float nyquist = in[m].re;
  w[0] = {dc + nyquist, dc - nyquist};
  for (int k = 1; k < m; ++k) {
    const Cf a = in[k];
    const Cf b = conj(in[m - k]);
    const Cf d = mulConj(sub(a, b), roots[k]);  // (a - b) e^(+2 pi i k / n)
    w[rev[k]] = {a.re + b.re - d.im, a.im + b.im + d.re};
  }
  butterflies<true>(w, m, pFFTSpec->stageRoots.data());
  for (int j = 0; j < m; ++j) {
    pDst[2 * j] = w[j].re;
    pDst[2 * j + 1] = w[j].im;
  }
  valoipp::scale(pDst, 2 * m, pFFTSpec->scaling.inverse);
  return ippStsNoErr;
}

}  // extern "C"
