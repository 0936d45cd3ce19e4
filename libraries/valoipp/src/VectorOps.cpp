// Element-wise operations. Plain loops: the compiler vectorises them.
#include <cmath>
#include <cstring>

#include "ValoIPP.h"

namespace {

// atan2 for any quadrant, branch-free so that the loop vectorises. The ratio
// of the smaller to the larger component is folded into |z| <= tan(pi/8),
// where the series to z^15 is exact to 2e-8; the result is within a few
// float roundings of the true angle.
inline float angleOf(float y, float x) {
  const float ax = std::fabs(x), ay = std::fabs(y);
  const float big = ax > ay ? ax : ay;
  const float small = ax > ay ? ay : ax;
  // Both divisions unconditional (0 / 1 for the origin): a division under a
  // condition would keep the loop scalar.
  const float a = small / (big > 0.0f ? big : 1.0f);  // [0, 1]
  const bool fold = a > 0.41421356f;
  const float folded = (a - 1.0f) / (a + 1.0f);
  const float z = fold ? folded : a;
  const float z2 = z * z;
  float r = z * (1.0f + z2 * (-1.0f / 3 + z2 * (1.0f / 5 + z2 * (-1.0f / 7 + z2 * (1.0f / 9 + z2 * (-1.0f / 11 + z2 * (1.0f / 13 + z2 * (-1.0f / 15))))))));
  r = fold ? 0.78539816f + r : r;
  r = ay > ax ? 1.57079633f - r : r;
  r = std::signbit(x) ? 3.14159265f - r : r;
  return std::signbit(y) ? -r : r;
}

IppStatus checkArgs(const void* a, const void* b, int len) {
  if (a == nullptr || b == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  return ippStsNoErr;
}

}  // namespace

extern "C" {

IppStatus VALOIPP_CALL ippsMagnitude_32fc(const Ipp32fc* pSrc, Ipp32f* pDst, int len) {
  if (IppStatus status = checkArgs(pSrc, pDst, len)) return status;
  for (int i = 0; i < len; ++i) pDst[i] = std::sqrt(pSrc[i].re * pSrc[i].re + pSrc[i].im * pSrc[i].im);
  return ippStsNoErr;
}

IppStatus VALOIPP_CALL ippsPhase_32fc(const Ipp32fc* pSrc, Ipp32f* pDst, int len) {
  if (IppStatus status = checkArgs(pSrc, pDst, len)) return status;
  for (int i = 0; i < len; ++i) pDst[i] = angleOf(pSrc[i].im, pSrc[i].re);
  return ippStsNoErr;
}

IppStatus VALOIPP_CALL ippsMul_32f(const Ipp32f* pSrc1, const Ipp32f* pSrc2, Ipp32f* pDst, int len) {
  if (IppStatus status = checkArgs(pSrc1, pSrc2, len)) return status;
  if (pDst == nullptr) return ippStsNullPtrErr;
  for (int i = 0; i < len; ++i) pDst[i] = pSrc1[i] * pSrc2[i];
  return ippStsNoErr;
}

IppStatus VALOIPP_CALL ippsMul_32f_I(const Ipp32f* pSrc, Ipp32f* pSrcDst, int len) {
  if (IppStatus status = checkArgs(pSrc, pSrcDst, len)) return status;
  for (int i = 0; i < len; ++i) pSrcDst[i] *= pSrc[i];
  return ippStsNoErr;
}

IppStatus VALOIPP_CALL ippsAdd_32f_I(const Ipp32f* pSrc, Ipp32f* pSrcDst, int len) {
  if (IppStatus status = checkArgs(pSrc, pSrcDst, len)) return status;
  for (int i = 0; i < len; ++i) pSrcDst[i] += pSrc[i];
  return ippStsNoErr;
}

IppStatus VALOIPP_CALL ippsCopy_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len) {
  if (IppStatus status = checkArgs(pSrc, pDst, len)) return status;
  std::memcpy(pDst, pSrc, static_cast<std::size_t>(len) * sizeof(Ipp32f));
  return ippStsNoErr;
}

IppStatus VALOIPP_CALL ippsMove_32f(const Ipp32f* pSrc, Ipp32f* pDst, int len) {
  if (IppStatus status = checkArgs(pSrc, pDst, len)) return status;
  std::memmove(pDst, pSrc, static_cast<std::size_t>(len) * sizeof(Ipp32f));
  return ippStsNoErr;
}

IppStatus VALOIPP_CALL ippsZero_32f(Ipp32f* pDst, int len) {
  if (pDst == nullptr) return ippStsNullPtrErr;
  if (len <= 0) return ippStsSizeErr;
  std::memset(pDst, 0, static_cast<std::size_t>(len) * sizeof(Ipp32f));
  return ippStsNoErr;
}

}  // extern "C"
