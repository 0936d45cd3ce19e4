#include "ModuleLayout.h"

#include <atomic>
#include <filesystem>
#include <random>

#include "va_module_paths.h"
#include "va_platform.h"

namespace va::test {
namespace {

namespace fs = std::filesystem;

bool onWindows() { return std::string(va::platform::targetName()) == "windows"; }

std::string separator() { return onWindows() ? "\\" : "/"; }

std::string programFolder() {
  char buffer[1024];
  const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  std::string path(buffer, length < sizeof buffer ? length : 0);
  return path.substr(0, path.find_last_of("/\\") + 1);
}

std::string uniqueFolder() {
  static std::atomic<int> counter{0};
  static const unsigned run = std::random_device{}();
  const fs::path base =
      fs::temp_directory_path() / ("va-rate-" + std::to_string(run) + "-" + std::to_string(counter++));
  fs::remove_all(base);
  return base.string();
}

}  // namespace

std::string ModuleLayout::builtModuleFolder() {
  return onWindows() ? programFolder() : programFolder() + "../lib/";
}

ModuleLayout::ModuleLayout() {
  _moduleFolder = builtModuleFolder();
  load(_moduleFolder + va::platform::rendererModuleName());
}

ModuleLayout::ModuleLayout(SignalModulePlace place) {
  const std::string built = builtModuleFolder();
  _root = uniqueFolder();
  const fs::path bin = fs::path(_root) / "bin";
  const fs::path lib = fs::path(_root) / "Lib";
  std::error_code error;
  fs::create_directories(bin, error);
  fs::create_directories(lib, error);
  fs::copy_file(built + va::platform::rendererModuleName(), bin / va::platform::rendererModuleName(), error);
  if (error) {
    _error = "cannot copy the renderer module from " + built + ": " + error.message();
    return;
  }
  if (place != SignalModulePlace::Nowhere) {
    const fs::path target = (place == SignalModulePlace::Beside ? bin : lib) / va::platform::signalModuleName();
    fs::copy_file(built + va::platform::signalModuleName(), target, error);
    if (error) {
      _error = "cannot copy the signal-processing module: " + error.message();
      return;
    }
  }
  _moduleFolder = bin.string() + separator();
  load(_moduleFolder + va::platform::rendererModuleName());
}

void ModuleLayout::load(const std::string& path) {
  // The renderer finds the first module loaded under its name: one still
  // loaded from another folder would stand in for this layout. glibc never unloads the
  // module (it has unique symbols), so on Linux each layout needs a process
  // of its own, as CTest gives each test.
  if (HMODULE loaded = GetModuleHandleA(va::platform::rendererModuleName())) {
    char buffer[1024];
    const DWORD length = GetModuleFileNameA(loaded, buffer, sizeof buffer);
    std::error_code error;
    if (length == 0 || length >= sizeof buffer || !fs::equivalent(std::string(buffer, length), path, error)) {
      _error = "a renderer module is still loaded in this process from elsewhere; run this test in a process of its own";
      return;
    }
  }
  _module = LoadLibraryA(path.c_str());
  if (!_module) _error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
}

ModuleLayout::~ModuleLayout() {
  if (_module) FreeLibrary(_module);
  if (!_root.empty()) {
    std::error_code error;
    fs::remove_all(_root, error);
  }
}

}  // namespace va::test
