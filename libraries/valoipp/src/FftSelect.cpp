// The module's transform setups and entry points over the FFT backends
// (FftBackend.h): each direction of a setup runs the backend that is the
// faster at its size under the code variant active when the setup is made.
#include <memory>
#include <new>

#include "CpuFeatures.h"
#include "FftBackend.h"
#include "FftScaling.h"
#include "ValoIPP.h"

namespace valoipp {
namespace {

// The smallest orders from which our own transform beats FFTW's estimate
// plans, per code variant (bench_valoipp_module_speed, whose second table
// times both backends at every size): under AVX2 by 10-45 % from 2^11 points
// on (the inverse from 2^10), under SSE2 and plain C nowhere by a clear
// margin. A fixed rule, not a timing at setup, so that a setup's results
// never depend on the machine's load.
struct OwnFrom {
  int forward;
  int inverse;
};

OwnFrom ownFftFrom(Isa isa) {
  constexpr int kNever = kMaxOrder + 1;
  if (isa == Isa::Avx2) return {11, 10};
  return {kNever, kNever};
}

}  // namespace
}  // namespace valoipp

struct IppsFFTSpec_R_32f {
  int points = 0;
  valoipp::FftScaling scaling;
  std::unique_ptr<valoipp::RealFft> own, fftw;  // those that a direction uses
  const valoipp::RealFft* forward = nullptr;
  const valoipp::RealFft* inverse = nullptr;
};

namespace {

// Our own backend where it is wanted or the module has no FFTW, else FFTW's;
// each made once per setup. Null when memory runs out.
const valoipp::RealFft* backendFor(IppsFFTSpec_R_32f& spec, int order, bool ownWanted) {
  if (!ownWanted) {
    if (!spec.fftw) spec.fftw = valoipp::makeFftwFft(order);
    if (spec.fftw) return spec.fftw.get();
  }
  if (!spec.own) spec.own = valoipp::makeOwnFft(order);
  return spec.own.get();
}

}  // namespace

extern "C" {

IppStatus VALOIPP_CALL ippsFFTInitAlloc_R_32f(IppsFFTSpec_R_32f** ppFFTSpec, int order, int flag, IppHintAlgorithm) {
  if (ppFFTSpec == nullptr) return ippStsNullPtrErr;
  *ppFFTSpec = nullptr;
  if (!valoipp::isValidOrder(order)) return ippStsFftOrderErr;
  valoipp::FftScaling scaling;
  if (!valoipp::scalingForFlag(flag, 1 << order, scaling)) return ippStsFftFlagErr;
  std::unique_ptr<IppsFFTSpec_R_32f> spec(new (std::nothrow) IppsFFTSpec_R_32f);
  if (!spec) return ippStsMemAllocErr;
  spec->points = 1 << order;
  spec->scaling = scaling;
  const valoipp::OwnFrom own = valoipp::ownFftFrom(valoipp::activeIsa());
  spec->forward = backendFor(*spec, order, order >= own.forward);
  spec->inverse = backendFor(*spec, order, order >= own.inverse);
  if (spec->forward == nullptr || spec->inverse == nullptr) return ippStsMemAllocErr;
  *ppFFTSpec = spec.release();
  return ippStsNoErr;
}

IppStatus VALOIPP_CALL ippsFFTFree_R_32f(IppsFFTSpec_R_32f* pFFTSpec) {
  if (pFFTSpec == nullptr) return ippStsNullPtrErr;
  std::unique_ptr<IppsFFTSpec_R_32f> owned(pFFTSpec);
  return ippStsNoErr;
}

IppStatus VALOIPP_CALL ippsFFTFwd_RToCCS_32f(const Ipp32f* pSrc, Ipp32f* pDst, const IppsFFTSpec_R_32f* pFFTSpec, Ipp8u*) {
  if (pSrc == nullptr || pDst == nullptr || pFFTSpec == nullptr) return ippStsNullPtrErr;
  pFFTSpec->forward->forward(pSrc, pDst);
  valoipp::scale(pDst, pFFTSpec->points + 2, pFFTSpec->scaling.forward);
  return ippStsNoErr;
}

IppStatus VALOIPP_CALL ippsFFTInv_CCSToR_32f(const Ipp32f* pSrc, Ipp32f* pDst, const IppsFFTSpec_R_32f* pFFTSpec, Ipp8u*) {
  if (pSrc == nullptr || pDst == nullptr || pFFTSpec == nullptr) return ippStsNullPtrErr;
  pFFTSpec->inverse->inverse(pSrc, pDst);
  valoipp::scale(pDst, pFFTSpec->points, pFFTSpec->scaling.inverse);
  return ippStsNoErr;
}

}  // extern "C"
