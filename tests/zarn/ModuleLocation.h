// Where the tests find the ValoIPP module variants: next to the executable
// on Windows, in ../lib/ beside the executable's bin/ on Linux.
#pragma once

#include <string>
#include <vector>

namespace zarn_test {

// Full path of the module built as NAME (ValoIPP, ValoIPP_ownfft, ...).
std::string modulePath(const std::string& name);

// Every complete ValoIPP variant this target builds, the product first.
std::vector<std::string> valoIppVariants();

// Directory of the running executable, without a trailing separator.
std::string executableDirectory();

bool isModuleLoaded(const std::string& path);

}  // namespace zarn_test
