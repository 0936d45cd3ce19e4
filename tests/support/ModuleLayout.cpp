/*
 * Loads the renderer module from the build's output folder for as long as the object lives, and
 * keeps a failure as text for error() instead of throwing.
 */
#include "ModuleLayout.h"

#include "ProgramPaths.h"
#include "va_module_paths.h"
#include "va_platform.h"

namespace va::test {

std::string ModuleLayout::builtModuleFolder() {
  const bool windows = std::string(va::platform::targetName()) == "windows";
  return windows ? programDirectory() + "\\" : programDirectory() + "/../lib/";
}

ModuleLayout::ModuleLayout() {
  const std::string path = builtModuleFolder() + va::platform::rendererModuleName();
  _module = LoadLibraryA(path.c_str());
  if (!_module) _error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
}

ModuleLayout::~ModuleLayout() {
  // After a failed load the handle is null and nothing is freed.
  if (_module) FreeLibrary(_module);
}

}  // namespace va::test
