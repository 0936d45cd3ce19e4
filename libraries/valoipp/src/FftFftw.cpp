// Real transforms from FFTW (single precision). FFTW's r2c output of n/2 + 1
// complex values is already the CCS layout.
#include <fftw3.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

#include "FftScaling.h"
#include "ValoIPP.h"

namespace {
// FFTW's planner is not thread-safe; execution of distinct plans is. The
// mutex also guards liveSpecs. FFTW is linked statically, so its planner
// state belongs to this module alone: returning it with the last
// transform setup is safe for every other FFTW user in the process, and
// unloading the module leaks nothing.
std::mutex plannerMutex;
int liveSpecs = 0;
}  // namespace

struct IppsFFTSpec_R_32f {
  IppsFFTSpec_R_32f() = default;
  IppsFFTSpec_R_32f(const IppsFFTSpec_R_32f&) = delete;
  IppsFFTSpec_R_32f& operator=(const IppsFFTSpec_R_32f&) = delete;
  ~IppsFFTSpec_R_32f() {
    {
      std::lock_guard<std::mutex> lock(plannerMutex);
      if (forward != nullptr) fftwf_destroy_plan(forward);
      if (inverse != nullptr) fftwf_destroy_plan(inverse);
      if (counted && --liveSpecs == 0) fftwf_cleanup();
    }
    fftwf_free(real);
    fftwf_free(complex);
  }

  int points = 0;
  valoipp::FftScaling scaling;
  float* real = nullptr;             // n floats
  fftwf_complex* complex = nullptr;  // n/2 + 1 bins
  fftwf_plan forward = nullptr;
  fftwf_plan inverse = nullptr;
  bool counted = false;
};

namespace {

bool sameAlignment(const void* p, const float* planned) {
  return fftwf_alignment_of(const_cast<float*>(static_cast<const float*>(p))) ==
         fftwf_alignment_of(const_cast<float*>(planned));
}

}  // namespace

extern "C" {

IppStatus VALOIPP_CALL ippsFFTInitAlloc_R_32f(IppsFFTSpec_R_32f** ppFFTSpec, int order, int flag, IppHintAlgorithm hint) {
  if (ppFFTSpec == nullptr) return ippStsNullPtrErr;
  *ppFFTSpec = nullptr;
  if (!valoipp::isValidOrder(order)) return ippStsFftOrderErr;
  const int n = 1 << order;
  valoipp::FftScaling scaling;
  if (!valoipp::scalingForFlag(flag, n, scaling)) return ippStsFftFlagErr;

  std::unique_ptr<IppsFFTSpec_R_32f> spec(new (std::nothrow) IppsFFTSpec_R_32f);
  if (!spec) return ippStsMemAllocErr;
  spec->points = n;
  spec->scaling = scaling;
  spec->real = fftwf_alloc_real(n);
  spec->complex = fftwf_alloc_complex(n / 2 + 1);
  if (spec->real != nullptr && spec->complex != nullptr) {
    // ESTIMATE plans without timing runs: creation stays quick and the
    // results do not depend on the machine's load at creation time.
    std::lock_guard<std::mutex> lock(plannerMutex);
    ++liveSpecs;
    spec->counted = true;
    spec->forward = fftwf_plan_dft_r2c_1d(n, spec->real, spec->complex, FFTW_ESTIMATE);
    spec->inverse = fftwf_plan_dft_c2r_1d(n, spec->complex, spec->real, FFTW_ESTIMATE);
  }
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
  const int n = pFFTSpec->points;
  // r2c keeps its input, so aligned, distinct buffers go straight through.
  if (pSrc != pDst && sameAlignment(pSrc, pFFTSpec->real) && sameAlignment(pDst, pFFTSpec->real)) {
    fftwf_execute_dft_r2c(pFFTSpec->forward, const_cast<float*>(pSrc), reinterpret_cast<fftwf_complex*>(pDst));
  } else {
    std::memcpy(pFFTSpec->real, pSrc, static_cast<std::size_t>(n) * sizeof(float));
    fftwf_execute(pFFTSpec->forward);
    std::memcpy(pDst, pFFTSpec->complex, static_cast<std::size_t>(n + 2) * sizeof(float));
  }
  valoipp::scale(pDst, n + 2, pFFTSpec->scaling.forward);
  return ippStsNoErr;
}

IppStatus VALOIPP_CALL ippsFFTInv_CCSToR_32f(const Ipp32f* pSrc, Ipp32f* pDst, const IppsFFTSpec_R_32f* pFFTSpec, Ipp8u*) {
  if (pSrc == nullptr || pDst == nullptr || pFFTSpec == nullptr) return ippStsNullPtrErr;
  const int n = pFFTSpec->points;
  // c2r overwrites its input, and the caller's spectrum is const.
  std::memcpy(pFFTSpec->complex, pSrc, static_cast<std::size_t>(n + 2) * sizeof(float));
  if (sameAlignment(pDst, pFFTSpec->real)) {
    fftwf_execute_dft_c2r(pFFTSpec->inverse, pFFTSpec->complex, pDst);
  } else {
    fftwf_execute(pFFTSpec->inverse);
    std::memcpy(pDst, pFFTSpec->real, static_cast<std::size_t>(n) * sizeof(float));
  }
  valoipp::scale(pDst, n, pFFTSpec->scaling.inverse);
  return ippStsNoErr;
}

}  // extern "C"
