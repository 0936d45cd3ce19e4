// Where a test program finds what the build put beside it: executables in
// bin/, modules in bin/ on Windows and in ../lib/ on Linux.
#pragma once

#include <string>

namespace va::test {

// The folder of the running test program, without a trailing separator;
// "." when the platform cannot tell.
std::string programDirectory();

// The renderer module of this build tree.
std::string builtRendererModulePath();

}  // namespace va::test
