/*
 * Finds the running program's directory and asks whether a module is already loaded, without
 * loading it.
 */
#include "ModuleLocation.h"

#include "ProgramPaths.h"
#include "platform.h"

namespace zarn_test {

std::string executableDirectory() { return va::test::programDirectory(); }

bool isModuleLoaded(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }

}  // namespace zarn_test
