// Setup of our own real transforms (FftOwn.h) behind the backend face
// (FftBackend.h); the passes run in the variant active at each call.
#include "FftOwn.h"

#include <cmath>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "FftBackend.h"

namespace {

struct Cf {
  float re;
  float im;
};

// The angle and its sine and cosine are computed in double and rounded to float once at the end. A
// quarter turn (0.25) gives about (0, -1).
Cf unitRoot(double turns) {
  const double angle = -2.0 * 3.14159265358979323846 * turns;
  return {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
}

void buildTables(valoipp::OwnFftSpec& spec) {
  const int m = spec.half;
  // For m = 32 this makes passes of length 32 and 8 and stops at 2, the remainder for the radix-2
  // pass; m = 1 makes none.
  for (int n = m; n >= 4; n /= 4) {
    valoipp::Radix4Pass pass;
    pass.length = n;
    const int quarter = n / 4;
    // Rounds up to whole blocks of four p: a quarter of 1 still takes 24 floats, a quarter of 16
    // takes 96.
    pass.twiddles.assign(static_cast<std::size_t>(24 * ((quarter + 3) / 4)), 0.0f);
    for (int p = 0; p < quarter; ++p) {
      // at() returns a const pointer, so its offset is applied to the writable data. For p = 5
      // that is 25: block 1, lane 1.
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
  for (valoipp::AlignedFloats* v : {&spec.re, &spec.im, &spec.re2, &spec.im2})
    v->resize(static_cast<std::size_t>(m + valoipp::kWorkPadding));
}

}  // namespace

namespace valoipp {
namespace {

class OwnRealFft : public RealFft {
 public:
  void forward(const float* src, float* dst) const override { activeFftKernels().forward(_spec, src, dst); }
  void inverse(const float* src, float* dst) const override { activeFftKernels().inverse(_spec, src, dst); }
  OwnFftSpec& spec() { return _spec; }

 private:
  OwnFftSpec _spec;
};

}  // namespace

// The order must already be checked: at 0, half would be 0.
std::unique_ptr<RealFft> makeOwnFft(int order) {
  auto fft = std::unique_ptr<OwnRealFft>(new (std::nothrow) OwnRealFft);
  if (!fft) return nullptr;
  OwnFftSpec& spec = fft->spec();
  spec.points = 1 << order;
  spec.half = spec.points / 2;
  try {
    // The vectors report exhausted memory by throwing; turning that into null keeps the exception
    // from the C entry points.
    buildTables(spec);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return fft;
}

}  // namespace valoipp
