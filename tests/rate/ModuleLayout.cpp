#include "ModuleLayout.h"

#include <atomic>
#include <filesystem>
#include <fstream>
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

// Every layout of a process lives in one folder of the process's own,
// va-rate-<run>, beside a marker file va-rate-<run>.owner that the process
// holds open until it ends. A copied signal-processing module stays loaded
// for the process (the stretcher keeps it), and Windows deletes no loaded
// module: such folders are removed by a later process, once their owner has
// ended, which on Windows is when its marker can be deleted. Elsewhere a
// loaded module's file can be deleted, each layout goes with its
// destructor, and an open marker proves nothing, so nothing is swept.
const std::string kPrefix = "va-rate-";
const std::string kOwnerSuffix = ".owner";

void removeEndedRuns(const fs::path& temp, const fs::path& ours) {
  std::error_code error;
  for (fs::directory_iterator it(temp, error), end; !error && it != end; it.increment(error)) {
    const fs::path folder = it->path();
    const std::string name = folder.filename().string();
    std::error_code kind;
    if (name.rfind(kPrefix, 0) != 0 || folder == ours || !it->is_directory(kind)) continue;
    std::error_code ignored;
    const fs::path owner = folder.string() + kOwnerSuffix;
    if (fs::exists(owner, ignored) && !fs::remove(owner, ignored)) continue;  // its run goes on
    fs::remove_all(folder, ignored);
  }
}

// The process's folder: made with the first layout, removed at exit as far
// as the loaded modules allow.
class RunFolder {
 public:
  RunFolder() {
    const fs::path temp = fs::temp_directory_path();
    path = temp / (kPrefix + std::to_string(std::random_device{}()));
    // The marker first: a folder without one counts as left behind.
    owner.open(marker());
    if (onWindows()) removeEndedRuns(temp, path);
  }
  ~RunFolder() {
    owner.close();
    std::error_code ignored;
    fs::remove_all(path, ignored);
    fs::remove(marker(), ignored);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  fs::path path;

 private:
  std::string marker() const { return path.string() + kOwnerSuffix; }
  std::ofstream owner;
};

const fs::path& runFolder() {
  static const RunFolder folder;
  return folder.path;
}

std::string uniqueFolder() {
  static std::atomic<int> counter{0};
  const fs::path base = runFolder() / std::to_string(counter++);
  std::error_code ignored;
  fs::remove_all(base, ignored);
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
  // Where a kept signal-processing module cannot be deleted, the folder
  // stays until a later run removes it (see runFolder).
  if (!_root.empty()) {
    std::error_code error;
    fs::remove_all(_root, error);
  }
}

}  // namespace va::test
