// The built renderer module loaded into the test process, as a host loads
// it, so that a renderer made from the engine linked into the test finds
// the signal-processing module beside it where the build put both.
#pragma once

#include <string>

#include "platform.h"

namespace va::test {

class ModuleLayout {
 public:
  ModuleLayout();
  ~ModuleLayout();
  ModuleLayout(const ModuleLayout&) = delete;
  ModuleLayout& operator=(const ModuleLayout&) = delete;

  // Empty when the module is loaded, else why not.
  const std::string& error() const { return _error; }

  // Where the build puts both modules, with a trailing separator.
  static std::string builtModuleFolder();

 private:
  std::string _error;
  HMODULE _module = nullptr;
};

}  // namespace va::test
