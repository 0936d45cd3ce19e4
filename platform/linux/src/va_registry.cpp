// The registry file: the keys and values that registration writes on
// Windows, in a readable text file (see va_registry.h for the layout).
//
// Every change reads the whole file, edits it in memory and writes it back
// through a temporary file and a rename, under an exclusive lock on a lock
// file beside it, so concurrent registrations never lose each other's keys
// and a reader never sees half a file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "platform.h"
#include "va_registry.h"

namespace va::platform {
namespace {

constexpr const char* kClassesRoot = "HKEY_CLASSES_ROOT";
// ERROR_BADDB: a registry file we cannot read is left alone, never rewritten.
constexpr DWORD kErrorBadDatabase = 1009;

// Guards pathOverride() only; the registry file has its own lock. A function-local static is built
// on first use, so start-up code in another source file can already call it.
std::mutex& pathLock() {
  static std::mutex lock;
  return lock;
}

// Empty means no override. The reference must be used only while pathLock() is held.
std::string& pathOverride() {
  static std::string path;
  return path;
}

// Converts in two calls, the first to measure and the second to fill. The explicit length keeps a
// terminator out of the result. A failed conversion yields an empty string, not an error.
std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  const int length = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
  std::string result(static_cast<size_t>(length > 0 ? length : 0), '\0');
  if (length > 0)
    WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), result.data(), length, nullptr,
                        nullptr);
  return result;
}

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), result.data(), length);
  return result;
}

// isDword decides which of text and number counts; the other keeps its default.
struct Value {
  bool isDword = false;
  std::string text;
  DWORD number = 0;
};

// Keys by their full path; "" names a key's default value. Key paths compare
// without regard to case, as the registry's do; GUIDs are always written in
// upper case, so a plain lower-cased key is enough.
std::string keyId(const std::string& path) {
  // Only ASCII letters are folded, so the id does not depend on the locale. This id is for lookup;
  // the spelling to write out stays in Key::path.
  std::string id = path;
  for (char& c : id)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return id;
}

// Value names, unlike key paths, are compared exactly, case included.
struct Key {
  std::string path;  // as written
  std::map<std::string, Value> values;
};

using Registry = std::map<std::string, Key>;  // by keyId

// Must stay the inverse of unquote: a\b becomes "a\\b" in the file, and a quote inside the text
// gets a backslash too.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

// Reads a quoted string starting at line[pos] (the opening quote); false on
// a malformed one.
bool unquote(const std::string& line, size_t& pos, std::string& text) {
  // On success pos ends just past the closing quote, where parse goes on to look for '=' or the
  // end of the line. On failure pos and text may already have changed.
  if (pos >= line.size() || line[pos] != '"') return false;
  text.clear();
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '\\') {
      // The character after a backslash is taken literally, whatever it is, so \n means the letter
      // n. A line that ends in a backslash is malformed.
      if (++pos >= line.size()) return false;
      text += line[pos];
    } else if (c == '"') {
      ++pos;
      return true;
    } else {
      text += c;
    }
  }
  return false;
}

// False for a file that is not ours to rewrite (a line we cannot read).
bool parse(std::istream& in, Registry& registry) {
  std::string line;
  // Points into the map, whose entries stay put while later sections are inserted.
  Key* current = nullptr;
  while (std::getline(in, line)) {
    // Accepts a file saved with Windows line endings; the leftover '\r' would otherwise fail the
    // checks on the last character.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      if (line.back() != ']') return false;
      const std::string path = line.substr(1, line.size() - 2);
      // A section that appears twice, even in different case, is merged into one key, and the
      // later spelling of the path is kept.
      Key& key = registry[keyId(path)];
      key.path = path;
      current = &key;
      continue;
    }
    if (!current) return false;
    size_t pos = 0;
    std::string name;
    if (line[0] == '@') {
      // '@' leaves the name empty, which is how the default value is stored.
      pos = 1;
    } else if (!unquote(line, pos, name)) {
      return false;
    }
    if (pos >= line.size() || line[pos] != '=') return false;
    ++pos;
    Value value;
    // pos may equal the line length here, as in "@=". compare accepts that, and unquote then
    // rejects the line.
    if (line.compare(pos, 6, "dword:") == 0) {
      char* end = nullptr;
      const std::string digits = line.substr(pos + 6);
      const unsigned long number = std::strtoul(digits.c_str(), &end, 16);
      // The whole rest of the line must be a hexadecimal number: "dword:0000001f" gives 31, while
      // "dword:1g" is refused.
      if (digits.empty() || *end != '\0') return false;
      value.isDword = true;
      value.number = static_cast<DWORD>(number);
    } else if (!unquote(line, pos, value.text) || pos != line.size()) {
      return false;
    }
    current->values[name] = value;
  }
  return true;
}

// Writes what parse can read back. Comments and blank lines were dropped in parsing, so any added
// by hand disappear at the next save.
void writeRegistry(std::ostream& out, const Registry& registry) {
  out << "; VaAudioRender registry: COM classes and DirectShow filters, written by registration.\n";
  // Parents sort before their children: the key ids share the prefix.
  for (const auto& [id, key] : registry) {
    out << "\n[" << key.path << "]\n";
    // The empty name sorts first, so a key's default value leads its section.
    for (const auto& [name, value] : key.values) {
      out << (name.empty() ? std::string("@") : quoted(name)) << '=';
      if (value.isDword) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(value.number));
        out << "dword:" << digits << '\n';
      } else {
        out << quoted(value.text) << '\n';
      }
    }
  }
}

// Takes the error number as an argument so that a caller can save errno before another call
// changes it.
HRESULT lastErrorResult(int error) {
  switch (error) {
    case ENOENT:
      return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    case EACCES:
    case EPERM:
    case EROFS:
      return E_ACCESSDENIED;
    default:
      return E_FAIL;
  }
}

bool makeDirectories(const std::string& path) {
  // Creates only what precedes a slash, never the last component: for "/a/b/registry.reg" it makes
  // "/a" and then "/a/b". The search starts at 1 to skip the root slash. On failure errno still
  // holds mkdir's error for the caller.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string dir = path.substr(0, slash);
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Holds the file's lock for one read-change-write pass.
class LockedRegistry {
 public:
  // Only records the path; open() does the work, so that failures come back as an HRESULT. The
  // order is open(), edit registry, save(). The path is fixed here, so a later setRegistryFilePath
  // cannot split one pass over two files.
  explicit LockedRegistry(bool forWriting) : _path(registryFilePath()), _forWriting(forWriting) {}
  ~LockedRegistry() {
    if (_lockFd >= 0) close(_lockFd);  // also drops the lock
  }

  HRESULT open() {
    if (_path.empty()) return E_FAIL;
    if (_forWriting && !makeDirectories(_path)) return lastErrorResult(errno);
    // The lock sits on a separate file because save() replaces the registry file: a lock on the
    // old file would not hold back a process that opens the new one. O_CLOEXEC stops an executed
    // program from inheriting the descriptor and keeping the lock alive.
    _lockFd = ::open((_path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (_lockFd < 0) {
      // Reading a registry that was never written needs no lock.
      if (!_forWriting && errno == ENOENT) return S_OK;
      return lastErrorResult(errno);
    }
    // Waits for its turn: readers share the lock, a writer excludes everyone until its destructor
    // runs.
    if (flock(_lockFd, _forWriting ? LOCK_EX : LOCK_SH) != 0) return lastErrorResult(errno);
    std::ifstream in(_path);
    if (!in) return S_OK;  // no file yet: an empty registry
    if (!parse(in, registry)) return HRESULT_FROM_WIN32(kErrorBadDatabase);
    return S_OK;
  }

  // Needs a successful open() for writing. The exclusive lock is what lets every writer use the
  // same temporary name.
  HRESULT save() {
    const std::string temporary = _path + ".new";
    {
      std::ofstream out(temporary, std::ios::trunc);
      if (!out) return lastErrorResult(errno);
      writeRegistry(out, registry);
      // Brings buffered write errors, such as a full disk, to light before the rename can replace
      // the good file.
      out.flush();
      if (!out) return E_FAIL;
    }
    if (std::rename(temporary.c_str(), _path.c_str()) != 0) {
      // Saved first because std::remove may overwrite errno.
      const int error = errno;
      std::remove(temporary.c_str());
      return lastErrorResult(error);
    }
    return S_OK;
  }

  // Callers edit this copy directly; nothing reaches the file without save().
  Registry registry;

 private:
  const std::string _path;
  const bool _forWriting;
  int _lockFd = -1;
};

std::string classKeyPath(REFCLSID classId) {
  return std::string(kClassesRoot) + "\\CLSID\\" + narrow(registryGuidText(classId));
}

// Lies under the category's key, not the filter's own class key, so filter and server
// registrations can be removed independently.
std::string filterKeyPath(REFCLSID classId) {
  return std::string(kClassesRoot) + "\\CLSID\\" + narrow(registryGuidText(CLSID_LegacyAmFilterCategory)) +
         "\\Instance\\" + narrow(registryGuidText(classId));
}

// Finds or creates the key and refreshes its spelling. Missing parent keys are not created. The
// reference survives later insertions, but not the erasing of its key.
Key& keyAt(Registry& registry, const std::string& path) {
  Key& key = registry[keyId(path)];
  key.path = path;
  return key;
}

// The module as loaded may have been named relative to the working folder;
// the registry must name it from anywhere.
std::string absolutePath(const std::string& path) {
  // Given a null buffer, realpath allocates the result, hence the free below. It fails if the file
  // does not exist, and the path is then stored as given.
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

Value text(const std::string& s) { return Value{false, s, 0}; }
Value dword(DWORD n) { return Value{true, {}, n}; }

// Removes the key and everything below it; false if there was no such key.
bool eraseTree(Registry& registry, const std::string& path) {
  const std::string id = keyId(path);
  // The trailing backslash keeps siblings out: erasing a\b also removes a\b\c, but not a\bc.
  const std::string childPrefix = id + "\\";
  bool found = false;
  // Walks the whole map because a subtree need not be contiguous: "a\b c" sorts between "a\b" and
  // "a\b\c".
  for (auto it = registry.begin(); it != registry.end();) {
    if (it->first == id || it->first.compare(0, childPrefix.size(), childPrefix) == 0) {
      it = registry.erase(it);
      found = true;
    } else {
      ++it;
    }
  }
  return found;
}

// Holds no state: each call locks, reads, edits and saves the file by itself.
class FileFilterMapper final : public FilterMapper {
 public:
  HRESULT registerFilter(const FilterRecord& filter) override {
    try {
      return write(filter);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  HRESULT unregisterFilter(REFCLSID classId) override {
    try {
      return erase(classId);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

 private:
  static HRESULT write(const FilterRecord& filter) {
    if (!filter.classId || !filter.name || (filter.pinCount && !filter.pins)) return E_POINTER;
    LockedRegistry file(true);
    HRESULT hr = file.open();
    if (FAILED(hr)) return hr;
    const std::string path = filterKeyPath(*filter.classId);
    // Clears the previous registration first, so pins or types that the filter no longer has do
    // not linger.
    eraseTree(file.registry, path);
    Key& key = keyAt(file.registry, path);
    key.values["FriendlyName"] = text(narrow(filter.name));
    key.values["CLSID"] = text(narrow(registryGuidText(*filter.classId)));
    key.values["Merit"] = dword(filter.merit);
    for (unsigned p = 0; p < filter.pinCount; ++p) {
      const FilterPin& pin = filter.pins[p];
      // Leaving here, or at the type check below, discards the edits: they exist only in memory
      // until save().
      if (!pin.name || (pin.typeCount && !pin.types)) return E_POINTER;
      const std::string pinPath = path + "\\Pins\\" + narrow(pin.name);
      Key& pinKey = keyAt(file.registry, pinPath);
      pinKey.values["Direction"] = dword(pin.output ? 1 : 0);
      pinKey.values["IsRendered"] = dword(pin.rendered ? 1 : 0);
      pinKey.values["AllowedZero"] = dword(pin.zeroInstancesAllowed ? 1 : 0);
      pinKey.values["AllowedMany"] = dword(pin.manyInstances ? 1 : 0);
      // Both connection values are written even when unset, as the null GUID and an empty string.
      pinKey.values["ConnectsToFilter"] =
          text(narrow(registryGuidText(pin.connectsToFilter ? *pin.connectsToFilter : CLSID_NULL)));
      pinKey.values["ConnectsToPin"] = text(pin.connectsToPin ? narrow(pin.connectsToPin) : std::string());
      for (unsigned t = 0; t < pin.typeCount; ++t) {
        if (!pin.types[t].majorType || !pin.types[t].subType) return E_POINTER;
        // Types are keyed by their index, "0", "1" and so on.
        Key& typeKey = keyAt(file.registry, pinPath + "\\Types\\" + std::to_string(t));
        typeKey.values["MajorType"] = text(narrow(registryGuidText(*pin.types[t].majorType)));
        typeKey.values["SubType"] = text(narrow(registryGuidText(*pin.types[t].subType)));
      }
    }
    return file.save();
  }

  static HRESULT erase(REFCLSID classId) {
    LockedRegistry file(true);
    HRESULT hr = file.open();
    if (FAILED(hr)) return hr;
    // An unknown filter is an error here, whereas unregisterInprocServer reports success for an
    // unknown class.
    if (!eraseTree(file.registry, filterKeyPath(classId))) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    return file.save();
  }
};

}  // namespace

std::wstring registryGuidText(REFGUID guid) {
  // The text takes 38 characters, 32 digits with four hyphens and two braces, plus the terminator.
  wchar_t text[40];
  std::swprintf(text, 40, L"{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1],
                guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

// The override wins, then XDG_CONFIG_HOME, then HOME. Variables that are unset or not absolute are
// passed over. An empty result makes LockedRegistry::open() fail.
std::string registryFilePath() {
  {
    std::lock_guard guard(pathLock());
    if (!pathOverride().empty()) return pathOverride();
  }
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config) + "/VaAudioRender/registry.reg";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.config/VaAudioRender/registry.reg";
  return {};
}

// An empty path removes the override and brings back the environment lookup.
void setRegistryFilePath(const std::string& path) {
  std::lock_guard guard(pathLock());
  pathOverride() = path;
}

HRESULT registerInprocServer(REFCLSID classId, const std::wstring& name, const std::string& modulePath,
                             const std::wstring& threadingModel) {
  try {
    LockedRegistry file(true);
    HRESULT hr = file.open();
    if (FAILED(hr)) return hr;
    const std::string path = classKeyPath(classId);
    // Nothing is erased beforehand: registering again overwrites these values and keeps others
    // under the class key.
    keyAt(file.registry, path).values[""] = text(narrow(name));
    Key& server = keyAt(file.registry, path + "\\InprocServer32");
    server.values[""] = text(absolutePath(modulePath));
    server.values["ThreadingModel"] = text(narrow(threadingModel));
    return file.save();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT unregisterInprocServer(REFCLSID classId) {
  try {
    LockedRegistry file(true);
    HRESULT hr = file.open();
    if (FAILED(hr)) return hr;
    // Nothing to remove counts as success, and the file is not rewritten.
    if (!eraseTree(file.registry, classKeyPath(classId))) return S_OK;
    return file.save();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

// False covers a null entry, a registry that cannot be opened or parsed, and an unknown class;
// *entry is untouched in the first two cases and when the class is missing.
bool findInprocServer(REFCLSID classId, InprocServerEntry* entry) {
  if (!entry) return false;
  try {
    LockedRegistry file(false);
    if (FAILED(file.open())) return false;
    const std::string path = classKeyPath(classId);
    const auto classKey = file.registry.find(keyId(path));
    if (classKey == file.registry.end()) return false;
    *entry = InprocServerEntry{};
    const auto valueOf = [](const Key& key, const char* name) {
      const auto it = key.values.find(name);
      // A missing value or a DWORD reads as empty text.
      return it == key.values.end() || it->second.isDword ? std::wstring() : widen(it->second.text);
    };
    entry->name = valueOf(classKey->second, "");
    const auto server = file.registry.find(keyId(path + "\\InprocServer32"));
    // A class key without a server key still returns true, with an empty modulePath, so callers
    // must check that field.
    if (server != file.registry.end()) {
      entry->modulePath = valueOf(server->second, "");
      entry->threadingModel = valueOf(server->second, "ThreadingModel");
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Does not touch the registry file; trouble with it shows only when a filter is registered or
// unregistered.
HRESULT openFilterMapper(std::unique_ptr<FilterMapper>& mapper) {
  try {
    mapper = std::make_unique<FileFilterMapper>();
    return S_OK;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace va::platform
