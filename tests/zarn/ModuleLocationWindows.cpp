#include "ModuleLocation.h"

namespace zarn_test {

std::string modulePath(const std::string& name) { return executableDirectory() + "\\" + name + ".dll"; }

// Windows has no packaged FFT: the product module carries our own.
std::vector<std::string> valoIppVariants() { return {"ValoIPP"}; }

}  // namespace zarn_test
