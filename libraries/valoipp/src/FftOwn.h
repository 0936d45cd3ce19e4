// Real transforms of our own, for targets without a packaged FFT: an n-point
// real transform is one n/2-point complex transform of the even and odd
// samples taken as real and imaginary parts, and one pass that separates the
// two halves' spectra again. The complex transform is a Stockham autosort
// (no bit reversal) of radix 4, with one radix-2 pass for odd orders, on
// separate real and imaginary arrays: its inner loops run over contiguous
// floats, as vectors of each variant's width.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "CpuFeatures.h"

namespace valoipp {

// Storage on cache-line boundaries, so that no vector load of the passes
// straddles two lines: 32-bit heaps align only to 8 bytes, 64-bit ones to 16.
template <typename T>
struct CacheLineAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlignment{64};
  CacheLineAllocator() = default;
  template <typename U>
  CacheLineAllocator(const CacheLineAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlignment)); }
  void deallocate(T* p, std::size_t) { ::operator delete(p, kAlignment); }
  template <typename U>
  bool operator==(const CacheLineAllocator<U>&) const { return true; }
  template <typename U>
  bool operator!=(const CacheLineAllocator<U>&) const { return false; }
};
using AlignedFloats = std::vector<float, CacheLineAllocator<float>>;

// One radix-4 pass's twiddles, e^(-2 pi i p k / n) for k = 1, 2, 3 and
// p < n / 4, in one table of blocks of four p: the block's four cosines and
// four sines of k = 1, then of k = 2 and 3 (24 floats, the last block
// padded). One address reaches all six of a butterfly's twiddles, which
// leaves 32-bit x86's few address registers to the data.
struct Radix4Pass {
  int length = 0;  // n, the sub-transform length this pass splits
  AlignedFloats twiddles;

  // The six twiddles of p: [0] cos w1, [4] sin w1, [8] cos w2 ... [20] sin w3.
  const float* at(int p) const { return twiddles.data() + 24 * (p >> 2) + (p & 3); }
};

// The widest variant's lanes.
constexpr int kWorkPadding = 8;

struct OwnFftSpec {
  int points = 0;  // n
  int half = 0;    // m = n / 2, the complex transform's length
  std::vector<Radix4Pass> passes;  // in the order they run
  AlignedFloats splitRe, splitIm;  // e^(-2 pi i k / n), k < m
  // m values each and kWorkPadding more, which the forward split pass reads
  // past z[m - 1] and never uses; why a transform setup serves one thread at
  // a time.
  mutable AlignedFloats re, im, re2, im2;
};

// Unscaled transforms; the source is read completely before the
// destination is written, so both also work in place.
struct FftKernels {
  void (*forward)(const OwnFftSpec& spec, const float* src, float* dst);
  void (*inverse)(const OwnFftSpec& spec, const float* src, float* dst);
};

namespace plain { extern const FftKernels fftKernels; }
namespace sse2 { extern const FftKernels fftKernels; }
namespace avx2 { extern const FftKernels fftKernels; }

inline const FftKernels& activeFftKernels() {
  switch (activeIsa()) {
    case Isa::Avx2: return avx2::fftKernels;
    case Isa::Sse2: return sse2::fftKernels;
    case Isa::Plain: break;
  }
  return plain::fftKernels;
}

}  // namespace valoipp
