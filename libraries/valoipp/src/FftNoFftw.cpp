// The FFTW backend of a module built without FFTW (FftBackend.h): there is
// none, and our own transform serves every size.
#include "FftBackend.h"

namespace valoipp {

std::unique_ptr<RealFft> makeFftwFft(int) { return nullptr; }

}  // namespace valoipp
