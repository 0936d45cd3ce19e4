// The signal-processing functions of the ValoIPP module, with the names,
// types and status codes of Intel IPP's single-precision signal functions.
// zarn never links the module: it loads it at run time and uses these
// declarations only to type the addresses it looks up.
#pragma once

// VALOIPP_CALL is IPP's calling convention, set by the build: stdcall on
// 32-bit Windows, the platform's default elsewhere.

extern "C" {

using Ipp8u = unsigned char;
using Ipp32u = unsigned int;
using Ipp64u = unsigned long long;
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
  ippStsCpuNotSupportedErr = -9999,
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

// Per-bin work beyond the fourteen functions of the original table.
// Complex values are (re, im) pairs; sums may be formed in any order.
IppStatus VALOIPP_CALL ippsPowerSpectr_32fc(const Ipp32fc* pSrc, Ipp32f* pDst, int len);
IppStatus VALOIPP_CALL ippsMul_32fc(const Ipp32fc* pSrc1, const Ipp32fc* pSrc2, Ipp32fc* pDst, int len);
IppStatus VALOIPP_CALL ippsAddProduct_32f(const Ipp32f* pSrc1, const Ipp32f* pSrc2, Ipp32f* pSrcDst, int len);
IppStatus VALOIPP_CALL ippsDotProd_32f(const Ipp32f* pSrc1, const Ipp32f* pSrc2, int len, Ipp32f* pDp);
IppStatus VALOIPP_CALL ippsMax_32f(const Ipp32f* pSrc, int len, Ipp32f* pMax);
IppStatus VALOIPP_CALL ippsMaxAbs_32f(const Ipp32f* pSrc, int len, Ipp32f* pMaxAbs);

// Processor features, as IPP numbers them. The module picks its code for
// the features enabled: the AVX2 code (which also uses FMA) where
// ippCPUID_AVX2 is, else the SSE2 code where ippCPUID_SSE2 is, else plain C.
// At load every feature the processor has is enabled. ippCPUID_AVX2 is
// reported only where the AVX2 code can run: AVX2 and FMA, with ymm
// registers saved by the operating system.
enum : Ipp64u {
  ippCPUID_MMX = 0x1,
  ippCPUID_SSE = 0x2,
  ippCPUID_SSE2 = 0x4,
  ippCPUID_SSE3 = 0x8,
  ippCPUID_SSSE3 = 0x10,
  ippCPUID_SSE41 = 0x40,
  ippCPUID_SSE42 = 0x80,
  ippCPUID_AVX = 0x100,
  ippAVX_ENABLEDBYOS = 0x200,
  ippCPUID_AVX2 = 0x8000,
};

// The processor's features; pCpuidInfoRegs (may be null) receives CPUID
// leaf 1's eax, ebx, ecx and edx.
IppStatus VALOIPP_CALL ippGetCpuFeatures(Ipp64u* pFeaturesMask, Ipp32u pCpuidInfoRegs[4]);
// Enables exactly these features, for every later call from any thread; a
// feature the processor lacks is refused (ippStsCpuNotSupportedErr) and
// nothing changes. Meant for tests and measurements: the default is best.
IppStatus VALOIPP_CALL ippSetCpuFeatures(Ipp64u cpuFeatures);
Ipp64u VALOIPP_CALL ippGetEnabledCpuFeatures();

// Storage aligned to kValoIppAlignment bytes; ippsFree accepts null.
Ipp32f* VALOIPP_CALL ippsMalloc_32f(int len);
void VALOIPP_CALL ippsFree(void* ptr);

}  // extern "C"

inline constexpr int kValoIppAlignment = 64;
