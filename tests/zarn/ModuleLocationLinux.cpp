#include "ModuleLocation.h"

namespace zarn_test {

std::string modulePath(const std::string& name) { return executableDirectory() + "/../lib/lib" + name + ".so"; }

// The product module uses FFTW; the variant with our own FFT is built here
// too so that both backends pass the same tests and can be compared.
std::vector<std::string> valoIppVariants() { return {"ValoIPP", "ValoIPP_ownfft"}; }

}  // namespace zarn_test
