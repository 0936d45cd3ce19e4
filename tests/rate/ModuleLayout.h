// The renderer module loaded into the test process, so that the renderer
// finds its own folder by its file name and the signal-processing module
// there or in the library folder beside it. The module's code is not used:
// the tests' renderer is the statically linked engine.
#pragma once

#include <string>

#include "platform.h"

namespace va::test {

enum class SignalModulePlace {
  Beside,       // in the renderer module's own folder
  LibraryDir,   // only in the library folder beside it
  Nowhere,      // missing
};

class ModuleLayout {
 public:
  // A copy of the built renderer module in a fresh folder, with a copy of
  // the built signal-processing module where `place` says.
  explicit ModuleLayout(SignalModulePlace place);
  // The built modules where the build put them.
  ModuleLayout();
  ~ModuleLayout();
  ModuleLayout(const ModuleLayout&) = delete;
  ModuleLayout& operator=(const ModuleLayout&) = delete;

  // Empty when the layout is in place, else why not.
  const std::string& error() const { return _error; }
  // The folder the renderer will report, with its trailing separator.
  const std::string& moduleFolder() const { return _moduleFolder; }

  // Where the build puts both modules, with a trailing separator.
  static std::string builtModuleFolder();

 private:
  void load(const std::string& path);

  std::string _error;
  std::string _root;
  std::string _moduleFolder;
  HMODULE _module = nullptr;
};

}  // namespace va::test
