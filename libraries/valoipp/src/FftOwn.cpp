// Setup and entry points of our own real transforms (FftOwn.h); the passes
// run in the active variant.
#include "FftOwn.h"

#include <cmath>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "FftScaling.h"
#include "ValoIPP.h"

namespace {

struct Cf {
  float re;
  float im;
};

Cf unitRoot(double turns) {
  const double angle = -2.0 * 3.14159265358979323846 * turns;
  return {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
}

void buildTables(IppsFFTSpec_R_32f& spec) {
  const int m = spec.half;
  for (int n = m; n >= 4; n /= 4) {
    valoipp::Radix4Pass pass;
    pass.length = n;
    const int quarter = n / 4;
    pass.twiddles.assign(static_cast<std::size_t>(24 * ((quarter + 3) / 4)), 0.0f);
    for (int p = 0; p < quarter; ++p) {
      float* const w = pass.twiddles.data() + (pass.at(p) - pass.twiddles.data());
      for (int k = 1; k <= 3; ++k) {
        const Cf root = unitRoot(static_cast<double>(k) * p / n);
        w[8 * (k - 1)] = root.re;
        w[8 * (k - 1) + 4] = root.im;
      }
    }
    spec.passes.push_back(std::move(pass));
  }
  spec.splitRe.resize(m);
  spec.splitIm.resize(m);
  for (int k = 0; k < m; ++k) {
    const Cf w = unitRoot(static_cast<double>(k) / spec.points);
    spec.splitRe[k] = w.re;
    spec.splitIm[k] = w.im;
  }
  for (valoipp::AlignedFloats* v : {&spec.re, &spec.im, &spec.re2, &spec.im2}) v->resize(static_cast<std::size_t>(m));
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
    buildTables(*spec);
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
  valoipp::activeFftKernels().forward(*pFFTSpec, pSrc, pDst);
  valoipp::scale(pDst, 2 * m + 2, pFFTSpec->scaling.forward);
  return ippStsNoErr;
}

IppStatus VALOIPP_CALL ippsFFTInv_CCSToR_32f(const Ipp32f* pSrc, Ipp32f* pDst, const IppsFFTSpec_R_32f* pFFTSpec, Ipp8u*) {
  if (pSrc == nullptr || pDst == nullptr || pFFTSpec == nullptr) return ippStsNullPtrErr;
  const int m = pFFTSpec->half;
  valoipp::activeFftKernels().inverse(*pFFTSpec, pSrc, pDst);
  valoipp::scale(pDst, 2 * m, pFFTSpec->scaling.inverse);
  return ippStsNoErr;
}

}  // extern "C"
