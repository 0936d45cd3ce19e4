// Element-wise operations: the arguments checked here, the loops run in the
// active variant (VectorKernels.h). Copies and fills are the C library's,
// which picks its own code for the processor.
#include <cstring>

#include "ValoIPP.h"
#include "VectorKernels.h"

namespace {

// Pointers are tested before the length, so a null pointer with len 0 reports ippStsNullPtrErr.
// Callers use the result as a condition, which relies on ippStsNoErr being zero.
IppStatus checkArgs(const void* a, const void* b, int len) {
  if (a == nullptr || b == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  return ippStsNoErr;
}

}  // namespace

extern "C" {

// The kernel takes plain floats, so the address of the first re stands for the whole array; this
// needs re and im to lie next to each other. len counts complex values: 4 means 8 floats read and
// 4 written.
IppStatus VALOIPP_CALL ippsMagnitude_32fc(const Ipp32fc* pSrc, Ipp32f* pDst, int len) {
  if (IppStatus status = checkArgs(pSrc, pDst, len)) return status;
  valoipp::activeVectorKernels().magnitude(&pSrc->re, pDst, len);
  return ippStsNoErr;
}

IppStatus VALOIPP_CALL ippsPhase_32fc(const Ipp32fc* pSrc, Ipp32f* pDst, int len) {
  if (IppStatus status = checkArgs(pSrc, pDst, len)) return status;
  valoipp::activeVectorKernels().phase(&pSrc->re, pDst, len);
  return ippStsNoErr;
}

// checkArgs covers two pointers, so the third is tested after the length: with len 0, a null pDst
// gives ippStsSizeErr, but a null source gives ippStsNullPtrErr.
IppStatus VALOIPP_CALL ippsMul_32f(const Ipp32f* pSrc1, const Ipp32f* pSrc2, Ipp32f* pDst, int len) {
  if (IppStatus status = checkArgs(pSrc1, pSrc2, len)) return status;
  if (pDst == nullptr) return ippStsNullPtrErr;
  valoipp::activeVectorKernels().mul(pSrc1, pSrc2, pDst, len);
  return ippStsNoErr;
}

IppStatus VALOIPP_CALL ippsMul_32f_I(const Ipp32f* pSrc, Ipp32f* pSrcDst, int len) {
  if (IppStatus status = checkArgs(pSrc, pSrcDst, len)) return status;
  valoipp::activeVectorKernels().mulInPlace(pSrc, pSrcDst, len);
  return ippStsNoErr;
}

IppStatus VALOIPP_CALL ippsAdd_32f_I(const Ipp32f* pSrc, Ipp32f* pSrcDst, int len) {
  if (IppStatus status = checkArgs(pSrc, pSrcDst, len)) return status;
  valoipp::activeVectorKernels().addInPlace(pSrc, pSrcDst, len);
  return ippStsNoErr;
}

IppStatus VALOIPP_CALL ippsPowerSpectr_32fc(const Ipp32fc* pSrc, Ipp32f* pDst, int len) {
  if (IppStatus status = checkArgs(pSrc, pDst, len)) return status;
  valoipp::activeVectorKernels().powerSpectrum(&pSrc->re, pDst, len);
  return ippStsNoErr;
}

// All three arrays hold complex values, so pDst needs room for 2 * len floats.
IppStatus VALOIPP_CALL ippsMul_32fc(const Ipp32fc* pSrc1, const Ipp32fc* pSrc2, Ipp32fc* pDst, int len) {
  if (IppStatus status = checkArgs(pSrc1, pSrc2, len)) return status;
  if (pDst == nullptr) return ippStsNullPtrErr;
  valoipp::activeVectorKernels().mulComplex(&pSrc1->re, &pSrc2->re, &pDst->re, len);
  return ippStsNoErr;
}

// pSrcDst is input as well as output: the products are added to what it holds, so it must be
// filled before the first call.
IppStatus VALOIPP_CALL ippsAddProduct_32f(const Ipp32f* pSrc1, const Ipp32f* pSrc2, Ipp32f* pSrcDst, int len) {
  if (IppStatus status = checkArgs(pSrc1, pSrc2, len)) return status;
  if (pSrcDst == nullptr) return ippStsNullPtrErr;
  valoipp::activeVectorKernels().addProduct(pSrc1, pSrc2, pSrcDst, len);
  return ippStsNoErr;
}

// The result is written only after every check has passed; on an error status *pDp keeps its old
// value.
IppStatus VALOIPP_CALL ippsDotProd_32f(const Ipp32f* pSrc1, const Ipp32f* pSrc2, int len, Ipp32f* pDp) {
  if (IppStatus status = checkArgs(pSrc1, pSrc2, len)) return status;
  if (pDp == nullptr) return ippStsNullPtrErr;
  *pDp = valoipp::activeVectorKernels().dotProduct(pSrc1, pSrc2, len);
  return ippStsNoErr;
}

// Rejecting len <= 0 here meets the reductions' demand for at least one element, as an empty array
// has no maximum.
IppStatus VALOIPP_CALL ippsMax_32f(const Ipp32f* pSrc, int len, Ipp32f* pMax) {
  if (IppStatus status = checkArgs(pSrc, pMax, len)) return status;
  *pMax = valoipp::activeVectorKernels().maximum(pSrc, len);
  return ippStsNoErr;
}

IppStatus VALOIPP_CALL ippsMaxAbs_32f(const Ipp32f* pSrc, int len, Ipp32f* pMaxAbs) {
  if (IppStatus status = checkArgs(pSrc, pMaxAbs, len)) return status;
  *pMaxAbs = valoipp::activeVectorKernels().maximumMagnitude(pSrc, len);
  return ippStsNoErr;
}

// memcpy requires that the two ranges do not overlap; ippsMove_32f is the call for those that do.
IppStatus VALOIPP_CALL ippsCopy_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len) {
  if (IppStatus status = checkArgs(pSrc, pDst, len)) return status;
  std::memcpy(pDst, pSrc, static_cast<std::size_t>(len) * sizeof(Ipp32f));
  return ippStsNoErr;
}

// memmove gives the right result even when the ranges overlap, as when a buffer's tail is moved to
// its front.
IppStatus VALOIPP_CALL ippsMove_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len) {
  if (IppStatus status = checkArgs(pSrc, pDst, len)) return status;
  std::memmove(pDst, pSrc, static_cast<std::size_t>(len) * sizeof(Ipp32f));
  return ippStsNoErr;
}

// With a single pointer to test, the checks are written out here in the same order as in
// checkArgs. Filling bytes works because a float of all zero bits is 0.0f.
IppStatus VALOIPP_CALL ippsZero_32f(Ipp32f* pDst, int len) {
  if (pDst == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  std::memset(pDst, 0, static_cast<std::size_t>(len) * sizeof(Ipp32f));
  return ippStsNoErr;
}

}  // extern "C"
