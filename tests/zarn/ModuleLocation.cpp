#include "ModuleLocation.h"

#include "platform.h"

namespace zarn_test {

std::string executableDirectory() {
  char path[4096] = {};
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  const std::string full(path, length);
  const std::size_t slash = full.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : full.substr(0, slash);
}

bool isModuleLoaded(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }

}  // namespace zarn_test
