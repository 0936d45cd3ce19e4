// Modules over the dynamic loader. An HMODULE is the lowest address of the
// module's mapping, as the platform's is its base address; the loader's own
// list of loaded objects serves as the handle table, so a bogus or stale
// HMODULE is found in no entry and never dereferenced.
#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <string>

#include "platform.h"

namespace {

struct ModuleInfo {
  std::uintptr_t base = 0;
  std::string path;  // empty for the main program
  bool isMain = false;
};

using ModuleMatch = std::function<bool(const dl_phdr_info&, std::uintptr_t base, bool isMain)>;

std::uintptr_t baseOf(const dl_phdr_info& info) {
  std::uintptr_t lowest = UINTPTR_MAX;
  for (int i = 0; i < info.dlpi_phnum; ++i)
    if (info.dlpi_phdr[i].p_type == PT_LOAD)
      lowest = std::min<std::uintptr_t>(lowest, info.dlpi_phdr[i].p_vaddr);
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  return lowest == UINTPTR_MAX ? 0 : (info.dlpi_addr + lowest) & ~(page - 1);
}

bool contains(const dl_phdr_info& info, std::uintptr_t address) {
  for (int i = 0; i < info.dlpi_phnum; ++i) {
    const auto& segment = info.dlpi_phdr[i];
    const std::uintptr_t start = info.dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_LOAD && address >= start && address - start < segment.p_memsz)
      return true;
  }
  return false;
}

struct Search {
  const ModuleMatch* match;
  std::optional<ModuleInfo> found;
  bool first = true;
  bool failed = false;
};

// The loader holds its lock during the walk: nothing here calls back into it.
int visit(dl_phdr_info* info, size_t, void* data) {
  auto& search = *static_cast<Search*>(data);
  const bool isMain = search.first;
  search.first = false;
  const std::uintptr_t base = baseOf(*info);
  if (base == 0 || !(*search.match)(*info, base, isMain))
    return 0;
  try {
    search.found = ModuleInfo{base, isMain ? std::string() : std::string(info->dlpi_name), isMain};
  } catch (const std::bad_alloc&) {
    search.failed = true;
  }
  return 1;
}

std::optional<ModuleInfo> findModule(const ModuleMatch& match) {
  Search search{&match, std::nullopt};
  dl_iterate_phdr(visit, &search);
  return search.found;
}

std::optional<ModuleInfo> moduleAt(HMODULE module) {
  const auto base = reinterpret_cast<std::uintptr_t>(module);
  return findModule([base](const dl_phdr_info&, std::uintptr_t b, bool) { return b == base; });
}

std::optional<ModuleInfo> moduleContaining(std::uintptr_t address) {
  return findModule([address](const dl_phdr_info& info, std::uintptr_t, bool) { return contains(info, address); });
}

std::optional<ModuleInfo> mainModule() {
  return findModule([](const dl_phdr_info&, std::uintptr_t, bool isMain) { return isMain; });
}

// The module behind a handle from dlopen, found through its dynamic section.
std::optional<ModuleInfo> moduleOfHandle(void* handle) {
  link_map* map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map)
    return std::nullopt;
  return moduleContaining(reinterpret_cast<std::uintptr_t>(map->l_ld));
}

// A loader handle for a known module, holding one extra reference that the
// caller drops with dlclose.
void* openLoaded(const ModuleInfo& module, int extraFlags = 0) {
  return module.isMain ? dlopen(nullptr, RTLD_LAZY) : dlopen(module.path.c_str(), RTLD_LAZY | RTLD_NOLOAD | extraFlags);
}

std::string executablePath() {
  std::string path(256, '\0');
  for (;;) {
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0)
      return {};
    if (static_cast<size_t>(length) < path.size()) {
      path.resize(static_cast<size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::string fileNameOf(const ModuleInfo& module) { return module.isMain ? executablePath() : module.path; }

// Windows-style separators become ours; a relative path is made absolute so
// that GetModuleFileNameA later reports the full path, as the platform does.
std::string loaderPath(LPCSTR name, bool makeAbsolute) {
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  if (makeAbsolute && path.find('/') != std::string::npos && path.front() != '/') {
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    if (!error)
      path = absolute.lexically_normal().string();
  }
  return path;
}

bool hasDirectory(const std::string& path) { return path.find('/') != std::string::npos; }

std::string baseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// As on the platform, a bare name matches a loaded module's file name
// whatever folder it came from, and without regard to case.
std::optional<ModuleInfo> moduleNamed(const std::string& name) {
  const std::string exeName = baseName(executablePath());
  return findModule([&](const dl_phdr_info& info, std::uintptr_t, bool isMain) {
    const char* path = isMain ? exeName.c_str() : info.dlpi_name;
    const char* slash = std::strrchr(path, '/');
    return strcasecmp(slash ? slash + 1 : path, name.c_str()) == 0;
  });
}

std::optional<ModuleInfo> loadedModule(LPCSTR name) {
  if (!name)
    return mainModule();
  const std::string path = loaderPath(name, false);
  if (path.empty())
    return std::nullopt;
  if (void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
    auto module = moduleOfHandle(handle);
    dlclose(handle);
    if (module)
      return module;
  }
  return hasDirectory(path) ? std::nullopt : moduleNamed(path);
}

HMODULE toHandle(const ModuleInfo& module) { return reinterpret_cast<HMODULE>(module.base); }

// The loader's own answers are no exceptions: out of memory during a search
// reads as "not found".
template <class F>
auto guarded(F f, decltype(f()) onFailure) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return onFailure;
  }
}

}  // namespace

extern "C" HMODULE LoadLibraryA(LPCSTR fileName) {
  return guarded(
      [&]() -> HMODULE {
        if (!fileName) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return nullptr;
        }
        const std::string path = loaderPath(fileName, true);
        if (path.empty()) {
          SetLastError(ERROR_MOD_NOT_FOUND);
          return nullptr;
        }
        // Imports are bound at load time on the platform: a module with a
        // missing symbol fails here, not at its first call.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
          struct stat status{};
          const bool exists = hasDirectory(path) && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
          SetLastError(exists ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
          return nullptr;
        }
        // The reference from dlopen is the one FreeLibrary gives back.
        auto module = moduleOfHandle(handle);
        if (!module) {
          dlclose(handle);
          SetLastError(ERROR_MOD_NOT_FOUND);
          return nullptr;
        }
        return toHandle(*module);
      },
      nullptr);
}

extern "C" BOOL FreeLibrary(HMODULE handle) {
  return guarded(
      [&]() -> BOOL {
        auto module = moduleAt(handle);
        if (!module) {
          SetLastError(ERROR_MOD_NOT_FOUND);
          return FALSE;
        }
        if (module->isMain)
          return TRUE;
        void* loaded = openLoaded(*module);
        if (!loaded) {
          SetLastError(ERROR_MOD_NOT_FOUND);
          return FALSE;
        }
        dlclose(loaded);
        // Fails harmlessly for a module the program was linked with: those
        // stay for the life of the process, as on the platform.
        dlclose(loaded);
        return TRUE;
      },
      FALSE);
}

extern "C" FARPROC GetProcAddress(HMODULE handle, LPCSTR procName) {
  return guarded(
      [&]() -> FARPROC {
        auto module = handle ? moduleAt(handle) : mainModule();
        if (!module) {
          SetLastError(ERROR_MOD_NOT_FOUND);
          return nullptr;
        }
        // Values below 64 Ki are export ordinals, which shared objects lack.
        if (reinterpret_cast<std::uintptr_t>(procName) < 0x10000) {
          SetLastError(ERROR_PROC_NOT_FOUND);
          return nullptr;
        }
        void* loaded = openLoaded(*module);
        if (!loaded) {
          SetLastError(ERROR_MOD_NOT_FOUND);
          return nullptr;
        }
        void* symbol = dlsym(loaded, procName);
        dlclose(loaded);
        // dlsym also searches the module's dependencies; the platform answers
        // only with the module's own exports.
        auto owner = symbol ? moduleContaining(reinterpret_cast<std::uintptr_t>(symbol)) : std::nullopt;
        if (!owner || owner->base != module->base) {
          SetLastError(ERROR_PROC_NOT_FOUND);
          return nullptr;
        }
        return reinterpret_cast<FARPROC>(symbol);
      },
      nullptr);
}

extern "C" HMODULE GetModuleHandleA(LPCSTR moduleName) {
  return guarded(
      [&]() -> HMODULE {
        auto module = loadedModule(moduleName);
        if (!module) {
          SetLastError(ERROR_MOD_NOT_FOUND);
          return nullptr;
        }
        return toHandle(*module);
      },
      nullptr);
}

extern "C" BOOL GetModuleHandleExA(DWORD flags, LPCSTR moduleName, HMODULE* result) {
  return guarded(
      [&]() -> BOOL {
        constexpr DWORD known = GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT |
                                GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
        const bool pin = flags & GET_MODULE_HANDLE_EX_FLAG_PIN;
        const bool unchanged = flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
        if (result)
          *result = nullptr;
        if (!result || (flags & ~known) || (pin && unchanged)) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return FALSE;
        }
        auto module = (flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS)
                          ? moduleContaining(reinterpret_cast<std::uintptr_t>(moduleName))
                          : loadedModule(moduleName);
        if (!module) {
          SetLastError(ERROR_MOD_NOT_FOUND);
          return FALSE;
        }
        // Without UNCHANGED_REFCOUNT the caller owns a reference, which
        // FreeLibrary gives back; a pinned module is never unloaded.
        if (!unchanged && !module->isMain && !openLoaded(*module, pin ? RTLD_NODELETE : 0)) {
          SetLastError(ERROR_MOD_NOT_FOUND);
          return FALSE;
        }
        *result = toHandle(*module);
        return TRUE;
      },
      FALSE);
}

extern "C" DWORD GetModuleFileNameA(HMODULE handle, LPSTR fileName, DWORD size) {
  return guarded(
      [&]() -> DWORD {
        if (!fileName && size > 0) {
          SetLastError(ERROR_NOACCESS);
          return 0;
        }
        auto module = handle ? moduleAt(handle) : mainModule();
        if (!module) {
          SetLastError(ERROR_MOD_NOT_FOUND);
          return 0;
        }
        const std::string path = fileNameOf(*module);
        if (path.empty()) {
          SetLastError(ERROR_MOD_NOT_FOUND);
          return 0;
        }
        if (path.size() < size) {
          std::memcpy(fileName, path.c_str(), path.size() + 1);
          return static_cast<DWORD>(path.size());
        }
        // The platform's truncation: as much as fits, always terminated, and
        // the buffer's size as the result.
        if (size > 0) {
          std::memcpy(fileName, path.data(), size - 1);
          fileName[size - 1] = '\0';
        }
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
      },
      0);
}
