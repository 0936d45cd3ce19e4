// The signal-processing functions of the ValoIPP module, with the names,
// types and status codes of Intel IPP's single-precision signal functions.
// zarn never links the module: it loads it at run time and uses these
// declarations only to type the addresses it looks up.
#pragma once

// VALOIPP_CALL is IPP's calling convention, set by the build: stdcall on
// 32-bit Windows, the platform's default elsewhere.

extern "C" {

using Ipp8u = unsigned char;
using Ipp32f = float;
struct Ipp32fc {
  Ipp32f re;
  Ipp32f im;
};

using IppStatus = int;
enum : IppStatus {
  ippStsNoErr = 0,
  ippStsSizeErr = -6,
  ippStsNullPtrErr = -8,
  ippStsMemAllocErr = -9,
  ippStsFftOrderErr = -15,
  ippStsFftFlagErr = -16,
};

enum IppHintAlgorithm { ippAlgHintNone = 0, ippAlgHintFast = 1, ippAlgHintAccurate = 2 };

// Scaling of the transforms; zarn uses IPP_FFT_NODIV_BY_ANY.
enum {
  IPP_FFT_DIV_FWD_BY_N = 1,
  IPP_FFT_DIV_INV_BY_N = 2,
  IPP_FFT_DIV_BY_SQRTN = 4,
  IPP_FFT_NODIV_BY_ANY = 8,
};

// Opaque; each FFT backend of the module defines it. A transform setup may be
// used by one thread at a time (it carries its own work buffer).
struct IppsFFTSpec_R_32f;

// Real transforms of 2^order points (order 1 to 16). The spectrum is in CCS
// layout: bins 0 to n/2 as (re, im) pairs, n + 2 floats. pBuffer is ignored.
IppStatus VALOIPP_CALL ippsFFTInitAlloc_R_32f(IppsFFTSpec_R_32f** ppFFTSpec, int order, int flag, IppHintAlgorithm hint);
IppStatus VALOIPP_CALL ippsFFTFree_R_32f(IppsFFTSpec_R_32f* pFFTSpec);
IppStatus VALOIPP_CALL ippsFFTFwd_RToCCS_32f(const Ipp32f* pSrc, Ipp32f* pDst, const IppsFFTSpec_R_32f* pFFTSpec, Ipp8u* pBuffer);
IppStatus VALOIPP_CALL ippsFFTInv_CCSToR_32f(const Ipp32f* pSrc, Ipp32f* pDst, const IppsFFTSpec_R_32f* pFFTSpec, Ipp8u* pBuffer);

IppStatus VALOIPP_CALL ippsMagnitude_32fc(const Ipp32fc* pSrc, Ipp32f* pDst, int len);
IppStatus VALOIPP_CALL ippsPhase_32fc(const Ipp32fc* pSrc, Ipp32f* pDst, int len);
IppStatus VALOIPP_CALL ippsMul_32f(const Ipp32f* pSrc1, const Ipp32f* pSrc2, Ipp32f* pDst, int len);
IppStatus VALOIPP_CALL ippsMul_32f_I(const Ipp32f* pSrc, Ipp32f* pSrcDst, int len);
IppStatus VALOIPP_CALL ippsAdd_32f_I(const Ipp32f* pSrc, Ipp32f* pSrcDst, int len);
IppStatus VALOIPP_CALL ippsCopy_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len);
IppStatus VALOIPP_CALL ippsMove_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len);
IppStatus VALOIPP_CALL ippsZero_32f(Ipp32f* pDst, int len);

// Storage aligned to kValoIppAlignment bytes; ippsFree accepts null.
Ipp32f* VALOIPP_CALL ippsMalloc_32f(int len);
void VALOIPP_CALL ippsFree(void* ptr);

}  // extern "C"

inline constexpr int kValoIppAlignment = 64;
