// One face for the module's FFT backends: FFTW where the build has it, and
// our own transform everywhere. FftSelect.cpp picks one per transform setup
// and direction; every backend passes the same tests.
#pragma once

#include <memory>

namespace valoipp {

// An unscaled real transform of 2^order points; the spectrum is in CCS
// layout (n/2 + 1 complex values). Each backend reads the source completely
// before it writes the destination, so both directions also work in place,
// and keeps work buffers of its own: one thread at a time per object.
class RealFft {
 public:
  virtual ~RealFft() = default;
  virtual void forward(const float* src, float* dst) const = 0;
  virtual void inverse(const float* src, float* dst) const = 0;
};

// Null when memory runs out.
std::unique_ptr<RealFft> makeOwnFft(int order);
// Null when memory runs out, and always in a module built without FFTW.
std::unique_ptr<RealFft> makeFftwFft(int order);

}  // namespace valoipp
