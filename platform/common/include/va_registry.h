// COM class registration and DirectShow's filter mapper, one interface on
// both targets.
//
// Windows: the system registry (HKEY_CLASSES_ROOT) and IFilterMapper2, or
// IFilterMapper where that is missing.
// Linux: a registry file of this layer's own, in a text form a person can
// read (the .reg file layout: "[key]" headers, then "name"="text" or
// "name"=dword:hex lines, @ for a key's default value). It holds the same
// keys and values as the Windows registry, the filter mapper's record under
// HKEY_CLASSES_ROOT\CLSID\{083863F1-70DE-11D0-BD40-00A0C911CE86}\Instance
// \{class ID} with its pins below. Its place is registryFilePath().
//
// Thread contract: any thread; each call is complete in itself (on Linux
// the file is read, changed and replaced under a file lock).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace va::platform {

// One media type a pin takes (both pointers set).
struct FilterPinType {
  const GUID* majorType;
  const GUID* subType;
};

struct FilterPin {
  const wchar_t* name;
  bool rendered;
  bool output;
  bool zeroInstancesAllowed;
  bool manyInstances;
  const CLSID* connectsToFilter;  // may be null: CLSID_NULL
  const wchar_t* connectsToPin;   // may be null
  unsigned typeCount;
  const FilterPinType* types;
};

struct FilterRecord {
  const CLSID* classId;
  const wchar_t* name;
  DWORD merit;
  unsigned pinCount;
  const FilterPin* pins;
};

// HKEY_CLASSES_ROOT\CLSID\{classId} with `name` as its default value, and its
// InprocServer32 key with the module path and ThreadingModel. The path comes
// in the system's ANSI code page. Registry failures as Win32 HRESULTs.
HRESULT registerInprocServer(REFCLSID classId, const std::wstring& name, const std::string& modulePath,
                             const std::wstring& threadingModel);
// Deletes HKEY_CLASSES_ROOT\CLSID\{classId} with all its subkeys; S_OK also
// when there is no such key.
HRESULT unregisterInprocServer(REFCLSID classId);

// What the registry says about a class; false when it has no class key.
struct InprocServerEntry {
  std::wstring name;
  std::wstring modulePath;
  std::wstring threadingModel;
};
bool findInprocServer(REFCLSID classId, InprocServerEntry* entry);

// The filter mapper for one registration pass. Opening initialises COM
// (on Windows); the mapper's end releases it, frees unused libraries and
// uninitialises COM again.
class FilterMapper {
 public:
  virtual ~FilterMapper() = default;
  // Registers the filter in DirectShow's default category (legacy filters).
  virtual HRESULT registerFilter(const FilterRecord& filter) = 0;
  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when the filter is not there.
  virtual HRESULT unregisterFilter(REFCLSID classId) = 0;
};
HRESULT openFilterMapper(std::unique_ptr<FilterMapper>& mapper);

// Linux: the registry file, $XDG_CONFIG_HOME/VaAudioRender/registry.reg or
// ~/.config/VaAudioRender/registry.reg unless set here (tests, hosts with a
// registry of their own); an empty path returns to the default. On Windows
// the registry is the system's: empty, and setting it changes nothing.
std::string registryFilePath();
void setRegistryFilePath(const std::string& path);

// "{6E1A2B47-9C3D-4F58-A1B2-7C4D9E0F3A65}": the registry's form of a GUID.
std::wstring registryGuidText(REFGUID guid);

}  // namespace va::platform
