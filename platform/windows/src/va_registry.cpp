// Class registration in the system registry and filters through DirectShow's
// own filter mapper.
#include <vector>

#include "platform.h"
#include "va_registry.h"

namespace va::platform {
namespace {

// The result is relative to HKEY_CLASSES_ROOT, the root that registration, removal and lookup
// below all pass with it.
std::wstring classKeyPath(REFCLSID classId) { return L"CLSID\\" + registryGuidText(classId); }

// The registry's own handle type, closed on every path.
class RegistryKey {
 public:
  RegistryKey() = default;
  // Copying is deleted because two owners of one handle would both close it.
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() {
    if (_key) RegCloseKey(_key);
  }
  // For the out parameter of the registry calls. Use it on an empty object: a handle already held
  // would be overwritten without being closed.
  HKEY* put() { return &_key; }
  HKEY get() const { return _key; }

 private:
  HKEY _key = nullptr;
};

// A null name writes the key's default value. The size is in bytes and includes the terminator:
// "abc" is stored as (3 + 1) * 2 = 8 bytes.
HRESULT setString(HKEY key, const wchar_t* name, const std::wstring& value) {
  const LONG status = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  return HRESULT_FROM_WIN32(status);
}

// Asks for type and size first, then for the data. Any failure, or a type other than REG_SZ,
// returns false and leaves value as it was.
bool readString(HKEY key, const wchar_t* name, std::wstring& value) {
  DWORD type = 0;
  DWORD bytes = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS || type != REG_SZ) return false;
  // The registry may hold a string without its terminator, so one extra zeroed element ends it: 10
  // bytes give 10 / 2 + 1 = 6 characters, of which the last stays zero.
  std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes) != ERROR_SUCCESS)
    return false;
  value.assign(text.data());
  return true;
}

// Reads the text in the system's ANSI code page. The first call measures and the second fills; the
// explicit source length keeps the terminator out of the result. A failed conversion gives an
// empty string.
std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
  if (length > 0) MultiByteToWideChar(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), wide.data(), length);
  return wide;
}

// The pins as the filter mapper's version 1 data.
struct PinData {
  std::vector<REGPINTYPES> types;
  // Each lpMediaType here points into types, so the two vectors must stay together. A move keeps
  // the buffers and the pointers; a copy's pins would still point into the source's array.
  std::vector<REGFILTERPINS> pins;
};

PinData pinData(const FilterRecord& filter) {
  PinData data;
  unsigned typeCount = 0;
  for (unsigned p = 0; p < filter.pinCount; ++p) typeCount += filter.pins[p].typeCount;
  // Reserved first: the pins point into this array.
  data.types.reserve(typeCount);
  for (unsigned p = 0; p < filter.pinCount; ++p) {
    const FilterPin& pin = filter.pins[p];
    // Index of this pin's first type in the shared array. With pins of 2 and 1 types, 3 places are
    // reserved and the pins start at 0 and 2.
    const size_t first = data.types.size();
    for (unsigned t = 0; t < pin.typeCount; ++t) data.types.push_back(REGPINTYPES{pin.types[t].majorType, pin.types[t].subType});
    REGFILTERPINS registered{};
    registered.strName = const_cast<LPWSTR>(pin.name);
    registered.bRendered = pin.rendered;
    registered.bOutput = pin.output;
    registered.bZero = pin.zeroInstancesAllowed;
    registered.bMany = pin.manyInstances;
    // The older mapper's path in registerFilter dereferences this pointer, so an absent filter
    // becomes CLSID_NULL instead of null.
    registered.clsConnectsToFilter = pin.connectsToFilter ? pin.connectsToFilter : &CLSID_NULL;
    registered.strConnectsToPin = pin.connectsToPin;
    registered.nMediaTypes = pin.typeCount;
    // A pin without types gets null, as index first may then be one past the end of the array.
    registered.lpMediaType = pin.typeCount ? &data.types[first] : nullptr;
    data.pins.push_back(registered);
  }
  return data;
}

// Holds one of the two mapper interfaces, the other being null; openFilterMapper sees to that, and
// the methods choose their path by testing _mapper2. It owns the interface reference and, if
// comInitialised is set, one COM initialisation of the opening thread, so it should be destroyed
// on that thread.
class SystemFilterMapper final : public FilterMapper {
 public:
  SystemFilterMapper(bool comInitialised, IFilterMapper2* mapper2, IFilterMapper* mapper)
      : _comInitialised(comInitialised), _mapper2(mapper2), _mapper(mapper) {}

  ~SystemFilterMapper() override {
    // The interfaces go before CoUninitialize, since COM may unload their server there and a later
    // Release would call into code that is gone.
    if (_mapper2) _mapper2->Release();
    if (_mapper) _mapper->Release();
    CoFreeUnusedLibraries();
    if (_comInitialised) CoUninitialize();
  }

  HRESULT registerFilter(const FilterRecord& filter) override {
    PinData data = pinData(filter);
    // The newer interface takes the filter and its pins in one record. The older one needs the
    // filter first, then each pin, then that pin's types, and the first failure ends the sequence
    // and is returned.
    if (_mapper2) {
      REGFILTER2 record{};
      record.dwVersion = 1;
      record.dwMerit = filter.merit;
      record.cPins = static_cast<ULONG>(data.pins.size());
      record.rgPins = data.pins.data();
      return _mapper2->RegisterFilter(*filter.classId, filter.name, nullptr, nullptr, nullptr, &record);
    }
    HRESULT hr = _mapper->RegisterFilter(*filter.classId, filter.name, filter.merit);
    for (const REGFILTERPINS& pin : data.pins) {
      if (FAILED(hr)) break;
      hr = _mapper->RegisterPin(*filter.classId, pin.strName, pin.bRendered, pin.bOutput, pin.bZero, pin.bMany,
                                *pin.clsConnectsToFilter, pin.strConnectsToPin);
      for (UINT t = 0; SUCCEEDED(hr) && t < pin.nMediaTypes; ++t)
        hr = _mapper->RegisterPinType(*filter.classId, pin.strName, *pin.lpMediaType[t].clsMajorType,
                                      *pin.lpMediaType[t].clsMinorType);
    }
    return hr;
  }

  HRESULT unregisterFilter(REFCLSID classId) override {
    // The null category and instance match the nulls given to RegisterFilter, so the entry is
    // looked for where it was written.
    return _mapper2 ? _mapper2->UnregisterFilter(nullptr, nullptr, classId) : _mapper->UnregisterFilter(classId);
  }

 private:
  const bool _comInitialised;
  IFilterMapper2* const _mapper2;
  IFilterMapper* const _mapper;
};

}  // namespace

std::wstring registryGuidText(REFGUID guid) {
  wchar_t text[40];
  // A GUID in braces takes 38 characters and a terminator, 39 in all, so 40 is enough.
  const int length = StringFromGUID2(guid, text, 40);
  return length > 0 ? std::wstring(text) : std::wstring();
}

// Creates the class key or opens an existing one, so registering again overwrites the values. The
// name and the module path are default values of their keys. The first step that fails ends the
// work and its code is returned.
HRESULT registerInprocServer(REFCLSID classId, const std::wstring& name, const std::string& modulePath,
                             const std::wstring& threadingModel) {
  RegistryKey classKey;
  LONG status = RegCreateKeyExW(HKEY_CLASSES_ROOT, classKeyPath(classId).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_SET_VALUE | KEY_CREATE_SUB_KEY, nullptr, classKey.put(), nullptr);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  HRESULT hr = setString(classKey.get(), nullptr, name);
  if (FAILED(hr)) return hr;
  RegistryKey serverKey;
  status = RegCreateKeyExW(classKey.get(), L"InprocServer32", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                           nullptr, serverKey.put(), nullptr);
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  hr = setString(serverKey.get(), nullptr, widen(modulePath));
  if (FAILED(hr)) return hr;
  return setString(serverKey.get(), L"ThreadingModel", threadingModel);
}

// Removing a class that is not registered succeeds, so the call can be repeated.
HRESULT unregisterInprocServer(REFCLSID classId) {
  const LONG status = RegDeleteTreeW(HKEY_CLASSES_ROOT, classKeyPath(classId).c_str());
  if (status == ERROR_FILE_NOT_FOUND) return S_OK;
  if (status != ERROR_SUCCESS) return HRESULT_FROM_WIN32(status);
  // RegDeleteTree empties the key; the key itself goes here.
  const LONG removed = RegDeleteKeyW(HKEY_CLASSES_ROOT, classKeyPath(classId).c_str());
  return removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(removed);
}

// True means that the class key exists. Values that can't be read, or a missing InprocServer32
// key, leave their fields empty because the entry is cleared first. On false the caller's entry is
// untouched.
bool findInprocServer(REFCLSID classId, InprocServerEntry* entry) {
  if (!entry) return false;
  RegistryKey classKey;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, classKeyPath(classId).c_str(), 0, KEY_READ, classKey.put()) != ERROR_SUCCESS)
    return false;
  *entry = InprocServerEntry{};
  readString(classKey.get(), nullptr, entry->name);
  RegistryKey serverKey;
  if (RegOpenKeyExW(classKey.get(), L"InprocServer32", 0, KEY_READ, serverKey.put()) == ERROR_SUCCESS) {
    readString(serverKey.get(), nullptr, entry->modulePath);
    readString(serverKey.get(), L"ThreadingModel", entry->threadingModel);
  }
  return true;
}

HRESULT openFilterMapper(std::unique_ptr<FilterMapper>& mapper) {
  mapper.reset();
  const HRESULT init = CoInitialize(nullptr);
  // S_OK and S_FALSE both count as success and each needs its CoUninitialize. If the thread
  // already runs COM in another mode, the call fails, but COM is still usable and must not be
  // uninitialised here.
  const bool initialised = SUCCEEDED(init);
  IFilterMapper2* mapper2 = nullptr;
  IFilterMapper* mapper1 = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(&mapper2));
  // Falls back to the older mapper only when the newer one can't be created, so exactly one
  // pointer is set on success.
  if (FAILED(hr))
    hr = CoCreateInstance(CLSID_FilterMapper, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper,
                          reinterpret_cast<void**>(&mapper1));
  if (FAILED(hr)) {
    if (initialised) CoUninitialize();
    return hr;
  }
  mapper = std::make_unique<SystemFilterMapper>(initialised, mapper2, mapper1);
  return S_OK;
}

// Registration goes to the system registry here, so there is no file to name: the path is empty
// and the setter ignores its argument.
std::string registryFilePath() { return {}; }

void setRegistryFilePath(const std::string&) {}

}  // namespace va::platform
