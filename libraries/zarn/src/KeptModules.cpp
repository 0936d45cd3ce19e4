/*
 * Finds a module by path in a process-wide table and loads it only on a miss. The mutex stays held
 * while resolve runs, on hits as well, so resolve must not call OpenKeptModule itself.
 */
#include "KeptModules.h"

#include <map>
#include <mutex>
#include <new>
#include <string>

namespace {

struct KeptModules {
  std::mutex lock;  // guards byPath
  // Never released: the handles stay valid until the process ends.
  std::map<std::string, HMODULE, std::less<>> byPath;
};

KeptModules& keptModules() {
  static KeptModules table;
  return table;
}

}  // namespace

HMODULE OpenKeptModule(const char* path, const std::function<bool(HMODULE)>& resolve) {
  if (path == nullptr) return nullptr;
  KeptModules& kept = keptModules();
  const std::lock_guard<std::mutex> guard(kept.lock);
  if (const auto found = kept.byPath.find(path); found != kept.byPath.end())
    return resolve(found->second) ? found->second : nullptr;
  HMODULE module = LoadLibraryA(path);
  if (module == nullptr) return nullptr;
  bool keep = resolve(module);
  if (keep) {
    try {
      kept.byPath.emplace(path, module);
    } catch (const std::bad_alloc&) {
      // With no table entry to keep it, the module is released below and the caller gets null.
      keep = false;
    }
  }
  if (!keep) {
    FreeLibrary(module);
    return nullptr;
  }
  return module;
}
