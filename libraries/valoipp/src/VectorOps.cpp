// Element-wise operations. Plain loops: the compiler vectorises them.
#include <cmath>
#include <cstring>

#include "ValoIPP.h"

namespace {

IppStatus checkArgs(const void* a, const void* b, int len) {
  if (a == nullptr || b == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  return ippStsNoErr;
}

}  // namespace

extern "C" {

IppStatus ippsMagnitude_32fc(const Ipp32fc* pSrc, Ipp32f* pDst, int len) {
  if (IppStatus status = checkArgs(pSrc, pDst, len)) return status;
  for (int i = 0; i < len; ++i) pDst[i] = std::sqrt(pSrc[i].re * pSrc[i].re + pSrc[i].im * pSrc[i].im);
  return ippStsNoErr;
}

IppStatus ippsPhase_32fc(const Ipp32fc* pSrc, Ipp32f* pDst, int len) {
  if (IppStatus status = checkArgs(pSrc, pDst, len)) return status;
  for (int i = 0; i < len; ++i) pDst[i] = std::atan2(pSrc[i].im, pSrc[i].re);
  return ippStsNoErr;
}

IppStatus ippsMul_32f(const Ipp32f* pSrc1, const Ipp32f* pSrc2, Ipp32f* pDst, int len) {
  if (IppStatus status = checkArgs(pSrc1, pSrc2, len)) return status;
  if (pDst == nullptr) return ippStsNullPtrErr;
  for (int i = 0; i < len; ++i) pDst[i] = pSrc1[i] * pSrc2[i];
  return ippStsNoErr;
}

IppStatus ippsMul_32f_I(const Ipp32f* pSrc, Ipp32f* pSrcDst, int len) {
  if (IppStatus status = checkArgs(pSrc, pSrcDst, len)) return status;
  for (int i = 0; i < len; ++i) pSrcDst[i] *= pSrc[i];
  return ippStsNoErr;
}

IppStatus ippsAdd_32f_I(const Ipp32f* pSrc, Ipp32f* pSrcDst, int len) {
  if (IppStatus status = checkArgs(pSrc, pSrcDst, len)) return status;
  for (int i = 0; i < len; ++i) pSrcDst[i] += pSrc[i];
  return ippStsNoErr;
}

IppStatus ippsCopy_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len) {
  if (IppStatus status = checkArgs(pSrc, pDst, len)) return status;
  std::memcpy(pDst, pSrc, static_cast<std::size_t>(len) * sizeof(Ipp32f));
  return ippStsNoErr;
}

IppStatus ippsMove_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len) {
  if (IppStatus status = checkArgs(pSrc, pDst, len)) return status;
  std::memmove(pDst, pSrc, static_cast<std::size_t>(len) * sizeof(Ipp32f));
  return ippStsNoErr;
}

IppStatus ippsZero_32f(Ipp32f* pDst, int len) {
  if (pDst == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  std::memset(pDst, 0, static_cast<std::size_t>(len) * sizeof(Ipp32f));
  return ippStsNoErr;
}

}  // extern "C"
