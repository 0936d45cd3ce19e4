// Real transforms from FFTW (single precision) behind the backend face
// (FftBackend.h). FFTW's r2c output of n/2 + 1 complex values is already the
// CCS layout.
#include <fftw3.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "FftBackend.h"

namespace valoipp {
namespace {

// FFTW's planner is not thread-safe; execution of distinct plans is. The
// mutex also guards liveTransforms. FFTW is linked statically, so its
// planner state belongs to this module alone: returning it with the last
// transform is safe for every other FFTW user in the process, and
// unloading the module leaks nothing.
std::mutex plannerMutex;
int liveTransforms = 0;

bool sameAlignment(const void* p, const float* planned) {
  return fftwf_alignment_of(const_cast<float*>(static_cast<const float*>(p))) ==
         fftwf_alignment_of(const_cast<float*>(planned));
}

class FftwRealFft : public RealFft {
 public:
  explicit FftwRealFft(int points) : _points(points) {}
  FftwRealFft(const FftwRealFft&) = delete;
  FftwRealFft& operator=(const FftwRealFft&) = delete;
  ~FftwRealFft() override {
    {
      std::lock_guard<std::mutex> lock(plannerMutex);
      if (_forward != nullptr) fftwf_destroy_plan(_forward);
      if (_inverse != nullptr) fftwf_destroy_plan(_inverse);
      if (_counted && --liveTransforms == 0) fftwf_cleanup();
    }
    fftwf_free(_real);
    fftwf_free(_complex);
  }

  // False when memory runs out.
  bool plan() {
    _real = fftwf_alloc_real(_points);
    _complex = fftwf_alloc_complex(_points / 2 + 1);
    if (_real == nullptr || _complex == nullptr) return false;
    // ESTIMATE plans without timing runs: creation stays quick and the
    // results do not depend on the machine's load at creation time.
    std::lock_guard<std::mutex> lock(plannerMutex);
    ++liveTransforms;
    _counted = true;
    _forward = fftwf_plan_dft_r2c_1d(_points, _real, _complex, FFTW_ESTIMATE);
    _inverse = fftwf_plan_dft_c2r_1d(_points, _complex, _real, FFTW_ESTIMATE);
    return _forward != nullptr && _inverse != nullptr;
  }

  void forward(const float* src, float* dst) const override {
    // r2c keeps its input, so aligned, distinct buffers go straight through.
    if (src != dst && sameAlignment(src, _real) && sameAlignment(dst, _real)) {
      fftwf_execute_dft_r2c(_forward, const_cast<float*>(src), reinterpret_cast<fftwf_complex*>(dst));
    } else {
      std::memcpy(_real, src, static_cast<std::size_t>(_points) * sizeof(float));
      fftwf_execute(_forward);
      std::memcpy(dst, _complex, static_cast<std::size_t>(_points + 2) * sizeof(float));
    }
  }

  void inverse(const float* src, float* dst) const override {
    // c2r overwrites its input, and the caller's spectrum is const.
    std::memcpy(_complex, src, static_cast<std::size_t>(_points + 2) * sizeof(float));
    if (sameAlignment(dst, _real)) {
      fftwf_execute_dft_c2r(_inverse, _complex, dst);
    } else {
      fftwf_execute(_inverse);
      std::memcpy(dst, _real, static_cast<std::size_t>(_points) * sizeof(float));
    }
  }

 private:
  int _points;
  float* _real = nullptr;             // n floats
  fftwf_complex* _complex = nullptr;  // n/2 + 1 bins
  fftwf_plan _forward = nullptr;
  fftwf_plan _inverse = nullptr;
  bool _counted = false;
};

}  // namespace

std::unique_ptr<RealFft> makeFftwFft(int order) {
  auto fft = std::unique_ptr<FftwRealFft>(new (std::nothrow) FftwRealFft(1 << order));
  if (!fft || !fft->plan()) return nullptr;
  return fft;
}

}  // namespace valoipp
