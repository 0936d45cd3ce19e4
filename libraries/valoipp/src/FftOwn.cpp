// Real transforms of our own, for targets without a packaged FFT: an n-point
// real transform is one n/2-point complex transform of the even and odd
// samples taken as real and imaginary parts, and one pass that separates the
// two halves' spectra again. The complex transform is a Stockham autosort
// (no bit reversal) of radix 4, with one radix-2 pass for odd orders, on
// separate real and imaginary arrays: its inner loops run over contiguous
// floats, which the compiler turns into vector instructions.
#include <cmath>
#include <cstring>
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

// One radix-4 pass's twiddles, e^(-2 pi i p k / n) for k = 1, 2, 3 and
// p < n / 4, as separate arrays.
struct Radix4Pass {
  int length = 0;  // n, the sub-transform length this pass splits
  std::vector<float> re1, im1, re2, im2, re3, im3;
};

}  // namespace

struct IppsFFTSpec_R_32f {
  int points = 0;  // n
  int half = 0;    // m = n / 2, the complex transform's length
  valoipp::FftScaling scaling;
  std::vector<Radix4Pass> passes;  // in the order they run
  std::vector<float> splitRe, splitIm;  // e^(-2 pi i k / n), k < m
  // m values each; why a transform setup serves one thread at a time.
  mutable std::vector<float> re, im, re2, im2;
};

namespace {

void buildTables(IppsFFTSpec_R_32f& spec) {
  const int m = spec.half;
  for (int n = m; n >= 4; n /= 4) {
    Radix4Pass pass;
    pass.length = n;
    const int quarter = n / 4;
    for (std::vector<float>* v : {&pass.re1, &pass.im1, &pass.re2, &pass.im2, &pass.re3, &pass.im3})
      v->resize(static_cast<std::size_t>(quarter));
    for (int p = 0; p < quarter; ++p) {
      const Cf w1 = unitRoot(static_cast<double>(p) / n);
      const Cf w2 = unitRoot(2.0 * p / n);
      const Cf w3 = unitRoot(3.0 * p / n);
      pass.re1[p] = w1.re, pass.im1[p] = w1.im;
      pass.re2[p] = w2.re, pass.im2[p] = w2.im;
      pass.re3[p] = w3.re, pass.im3[p] = w3.im;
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
  for (std::vector<float>* v : {&spec.re, &spec.im, &spec.re2, &spec.im2}) v->resize(static_cast<std::size_t>(m));
}

// Four floats as one value: GCC's and Clang's vector extension, which
// becomes SSE on x86 without intrinsics. Loads and stores go through memcpy,
// so nothing assumes 16-byte alignment of data or stack.
typedef float Vec4 __attribute__((vector_size(16)));

inline Vec4 load4(const float* p) {
  Vec4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store4(float* p, Vec4 v) { std::memcpy(p, &v, sizeof v); }
inline Vec4 reverse4(Vec4 v) { return __builtin_shufflevector(v, v, 3, 2, 1, 0); }

// One radix-4 butterfly on T (float or Vec4): a to d in, y0 to y3 out,
// twiddled by w1 to w3 (cosines c, sines s of e^(-i ...)). Inverse turns
// the other way (e^(+i ...)).
template <bool Inverse, typename T, typename W>
inline void butterfly(T ar, T ai, T br, T bi, T cr, T ci, T dr, T di, W c1, W s1, W c2, W s2, W c3, W s3,
                      T (&yr)[4], T (&yi)[4]) {
  const T apcR = ar + cr, apcI = ai + ci, amcR = ar - cr, amcI = ai - ci;
  const T bpdR = br + dr, bpdI = bi + di, bmdR = br - dr, bmdI = bi - di;
  // (b - d) turned by -i forward, +i inverse.
  const T jR = Inverse ? -bmdI : bmdI;
  const T jI = Inverse ? bmdR : -bmdR;
  const T x1r = amcR + jR, x1i = amcI + jI;
  const T x2r = apcR - bpdR, x2i = apcI - bpdI;
  const T x3r = amcR - jR, x3i = amcI - jI;
  if (Inverse) {
    s1 = -s1;
    s2 = -s2;
    s3 = -s3;
  }
  yr[0] = apcR + bpdR;
  yi[0] = apcI + bpdI;
  yr[1] = x1r * c1 - x1i * s1;
  yi[1] = x1r * s1 + x1i * c1;
  yr[2] = x2r * c2 - x2i * s2;
  yi[2] = x2r * s2 + x2i * c2;
  yr[3] = x3r * c3 - x3i * s3;
  yi[3] = x3r * s3 + x3i * c3;
}

// The four rows of a 4 x 4 block as its columns.
inline void transpose(Vec4 (&v)[4]) {
  const Vec4 t0 = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5);
  const Vec4 t1 = __builtin_shufflevector(v[2], v[3], 0, 4, 1, 5);
  const Vec4 t2 = __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7);
  const Vec4 t3 = __builtin_shufflevector(v[2], v[3], 2, 6, 3, 7);
  v[0] = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
  v[1] = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
  v[2] = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
  v[3] = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
}

// One radix-4 decimation-in-frequency pass of a Stockham transform: from x
// (sub-transforms of length n at stride s) to y (length n / 4 at stride
// 4 s): y[q + s (4p + k)] from x[q + s (p + j n / 4)]. Four neighbouring
// butterflies at a time: along q once s >= 4; along p when s is 1, where
// the four outputs of a butterfly are neighbours and a transpose puts them
// in place. Sub-transforms of fewer than 16 points take the plain loop.
template <bool Inverse>
void radix4(const Radix4Pass& pass, int s, const float* xr, const float* xi, float* yr, float* yi) {
  const int quarter = pass.length / 4;
  const int step = s * quarter;
  if (s >= 4) {
    for (int p = 0; p < quarter; ++p) {
      const float c1 = pass.re1[p], s1 = pass.im1[p], c2 = pass.re2[p], s2 = pass.im2[p];
      const float c3 = pass.re3[p], s3 = pass.im3[p];
      const int in = s * p;
      const int out = 4 * s * p;
      for (int q = 0; q < s; q += 4) {
        const int i = in + q;
        Vec4 outR[4], outI[4];
        butterfly<Inverse>(load4(xr + i), load4(xi + i), load4(xr + i + step), load4(xi + i + step),
                           load4(xr + i + 2 * step), load4(xi + i + 2 * step), load4(xr + i + 3 * step),
                           load4(xi + i + 3 * step), c1, s1, c2, s2, c3, s3, outR, outI);
        for (int k = 0; k < 4; ++k) {
          store4(yr + out + q + k * s, outR[k]);
          store4(yi + out + q + k * s, outI[k]);
        }
      }
    }
  } else if (quarter % 4 == 0) {
    for (int p = 0; p < quarter; p += 4) {
      Vec4 outR[4], outI[4];
      butterfly<Inverse>(load4(xr + p), load4(xi + p), load4(xr + p + step), load4(xi + p + step),
                         load4(xr + p + 2 * step), load4(xi + p + 2 * step), load4(xr + p + 3 * step),
                         load4(xi + p + 3 * step), load4(&pass.re1[p]), load4(&pass.im1[p]), load4(&pass.re2[p]),
                         load4(&pass.im2[p]), load4(&pass.re3[p]), load4(&pass.im3[p]), outR, outI);
      transpose(outR);
      transpose(outI);
      for (int k = 0; k < 4; ++k) {
        store4(yr + 4 * p + 4 * k, outR[k]);
        store4(yi + 4 * p + 4 * k, outI[k]);
      }
    }
  } else {
    for (int q = 0; q < s; ++q)
      for (int p = 0; p < quarter; ++p) {
        const int i = q + s * p;
        float outR[4], outI[4];
        butterfly<Inverse>(xr[i], xi[i], xr[i + step], xi[i + step], xr[i + 2 * step], xi[i + 2 * step],
                           xr[i + 3 * step], xi[i + 3 * step], pass.re1[p], pass.im1[p], pass.re2[p], pass.im2[p],
                           pass.re3[p], pass.im3[p], outR, outI);
        for (int k = 0; k < 4; ++k) {
          yr[q + s * (4 * p + k)] = outR[k];
          yi[q + s * (4 * p + k)] = outI[k];
        }
      }
  }
}

// The complex transform of spec.re / spec.im in place (natural order in and
// out), through the second pair of arrays.
template <bool Inverse>
void complexTransform(const IppsFFTSpec_R_32f& spec) {
  const int m = spec.half;
  float* xr = spec.re.data();
  float* xi = spec.im.data();
  float* yr = spec.re2.data();
  float* yi = spec.im2.data();
  int s = 1;
  for (const Radix4Pass& pass : spec.passes) {
    radix4<Inverse>(pass, s, xr, xi, yr, yi);
    std::swap(xr, yr);
    std::swap(xi, yi);
    s *= 4;
  }
  if (s < m) {
    // One radix-2 pass for an odd order: sub-transforms of length 2.
    for (int q = 0; q < s; ++q) {
      const float ar = xr[q], ai = xi[q], br = xr[q + s], bi = xi[q + s];
      yr[q] = ar + br;
      yi[q] = ai + bi;
      yr[q + s] = ar - br;
      yi[q + s] = ai - bi;
    }
    std::swap(xr, yr);
    std::swap(xi, yi);
  }
  if (xr != spec.re.data()) {
    for (int j = 0; j < m; ++j) {
      spec.re[j] = xr[j];
      spec.im[j] = xi[j];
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
  float* const re = pFFTSpec->re.data();
  float* const im = pFFTSpec->im.data();
  for (int j = 0; j < m; ++j) {
    re[j] = pSrc[2 * j];
    im[j] = pSrc[2 * j + 1];
  }
  complexTransform<false>(*pFFTSpec);

  const float* const wr = pFFTSpec->splitRe.data();
  const float* const wi = pFFTSpec->splitIm.data();
  const float z0re = re[0], z0im = im[0];
  // Bin k from z[k] and conj(z[m - k]): even = (a + b) / 2, odd = (a - b) /
  // 2i, X[k] = even + w^k odd. The work arrays hold the whole transform, so
  // pDst may be pSrc.
  auto bin = [&](auto ar, auto ai, auto br, auto bi, auto cr, auto ci, auto& xr, auto& xi) {
    const auto evenR = 0.5f * (ar + br), evenI = 0.5f * (ai - bi);
    const auto oddR = 0.5f * (ai + bi), oddI = -0.5f * (ar - br);
    xr = evenR + (cr * oddR - ci * oddI);
    xi = evenI + (cr * oddI + ci * oddR);
  };
  int k = 1;
  for (; k + 3 < m; k += 4) {
    const Vec4 br = reverse4(load4(re + m - k - 3)), bi = reverse4(load4(im + m - k - 3));
    Vec4 xr, xi;
    bin(load4(re + k), load4(im + k), br, bi, load4(wr + k), load4(wi + k), xr, xi);
    store4(pDst + 2 * k, __builtin_shufflevector(xr, xi, 0, 4, 1, 5));
    store4(pDst + 2 * k + 4, __builtin_shufflevector(xr, xi, 2, 6, 3, 7));
  }
  for (; k < m; ++k) {
    float xr, xi;
    bin(re[k], im[k], re[m - k], im[m - k], wr[k], wi[k], xr, xi);
    pDst[2 * k] = xr;
    pDst[2 * k + 1] = xi;
  }
  pDst[0] = z0re + z0im;
  pDst[1] = 0.0f;
  pDst[2 * m] = z0re - z0im;
  pDst[2 * m + 1] = 0.0f;
  valoipp::scale(pDst, 2 * m + 2, pFFTSpec->scaling.forward);
  return ippStsNoErr;
}

IppStatus VALOIPP_CALL ippsFFTInv_CCSToR_32f(const Ipp32f* pSrc, Ipp32f* pDst, const IppsFFTSpec_R_32f* pFFTSpec, Ipp8u*) {
  if (pSrc == nullptr || pDst == nullptr || pFFTSpec == nullptr) return ippStsNullPtrErr;
  const int m = pFFTSpec->half;
  float* const re = pFFTSpec->re.data();
  float* const im = pFFTSpec->im.data();
  const float* const wr = pFFTSpec->splitRe.data();
  const float* const wi = pFFTSpec->splitIm.data();
  // Bins 0 and n/2 of a real signal's spectrum are real: their imaginary
  // parts are ignored.
  const float dc = pSrc[0];
  const float nyquist = pSrc[2 * m];
  // z[k] from a = X[k] and b = conj(X[m - k]): d = (a - b) e^(+2 pi i k / n),
  // z = a + b + i d.
  auto value = [&](auto ar, auto ai, auto br, auto bi, auto cr, auto ci, auto& zr, auto& zi) {
    const auto sr = ar - br, si = ai + bi;
    const auto dr = sr * cr + si * ci, di = si * cr - sr * ci;
    zr = ar + br - di;
    zi = ai - bi + dr;
  };
  int k = 1;
  for (; k + 3 < m; k += 4) {
    const Vec4 a0 = load4(pSrc + 2 * k), a1 = load4(pSrc + 2 * k + 4);
    const Vec4 b0 = load4(pSrc + 2 * (m - k - 3)), b1 = load4(pSrc + 2 * (m - k - 3) + 4);
    const Vec4 br = reverse4(__builtin_shufflevector(b0, b1, 0, 2, 4, 6));
    const Vec4 bi = reverse4(__builtin_shufflevector(b0, b1, 1, 3, 5, 7));
    Vec4 zr, zi;
    value(__builtin_shufflevector(a0, a1, 0, 2, 4, 6), __builtin_shufflevector(a0, a1, 1, 3, 5, 7), br, bi,
          load4(wr + k), load4(wi + k), zr, zi);
    store4(re + k, zr);
    store4(im + k, zi);
  }
  for (; k < m; ++k) {
    float zr, zi;
    value(pSrc[2 * k], pSrc[2 * k + 1], pSrc[2 * (m - k)], pSrc[2 * (m - k) + 1], wr[k], wi[k], zr, zi);
    re[k] = zr;
    im[k] = zi;
  }
  re[0] = dc + nyquist;
  im[0] = dc - nyquist;
  complexTransform<true>(*pFFTSpec);
  for (int j = 0; j < m; ++j) {
    pDst[2 * j] = re[j];
    pDst[2 * j + 1] = im[j];
  }
  valoipp::scale(pDst, 2 * m, pFFTSpec->scaling.inverse);
  return ippStsNoErr;
}

}  // extern "C"
