// Registration of the module's classes and of the filter with the filter
// mapper, through the platform's registry services.
#include "Registration.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Guids.h"
#include "platform.h"
#include "va_registry.h"

namespace {

const AMOVIESETUP_MEDIATYPE kInputTypes[] = {{&MEDIATYPE_Audio, &MEDIASUBTYPE_PCM}};

// The registered name differs from the name the pin reports at run time.
const AMOVIESETUP_PIN kInputPin = {L"renderInput", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, kInputTypes};

// What the mapper answers for a filter it has no record of; registerFilters counts it as success,
// so a first registration and a repeated removal both go through.
const HRESULT kFileNotFound = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// The path of the module that holds this code, in the ANSI code page.
HRESULT modulePath(std::string& path) {
  // Looked up by the address of a function in this module, since a null module name would give the
  // path of the host program. The reference count stays unchanged, so no FreeLibrary is owed.
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCSTR>(&modulePath), &module))
    return E_FAIL;
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameA(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return E_FAIL;
    // A truncated path returns the full buffer size, so only a smaller length is complete: with
    // 260 characters, 259 is accepted and 260 doubles the buffer to 520.
    if (length < buffer.size()) {
      path.assign(buffer.data(), length);
      return S_OK;
    }
    buffer.resize(buffer.size() * 2);  // truncated: try a larger buffer
  }
}

// The record in the platform's terms; the pointers stay the record's own.
struct PlatformFilter {
  // The record points into both vectors, so this object must stay alive and unchanged until
  // registerFilter has returned.
  std::vector<va::platform::FilterPinType> types;
  std::vector<va::platform::FilterPin> pins;
  va::platform::FilterRecord record{};
};

void describe(const AMOVIESETUP_FILTER& setup, PlatformFilter& filter) {
  // The types of all pins share one vector, and each pin keeps a pointer to its first. Counting
  // them beforehand lets reserve rule out a reallocation that would leave those pointers dangling:
  // pins with 2 and 1 types reserve 3, and the second points at index 2.
  size_t typeCount = 0;
  for (UINT p = 0; p < setup.nPins; ++p) typeCount += setup.lpPin[p].nMediaTypes;
  filter.types.reserve(typeCount);
  for (UINT p = 0; p < setup.nPins; ++p) {
    const AMOVIESETUP_PIN& pin = setup.lpPin[p];
    const size_t first = filter.types.size();
    for (UINT t = 0; t < pin.nMediaTypes; ++t)
      filter.types.push_back({pin.lpMediaType[t].clsMajorType, pin.lpMediaType[t].clsMinorType});
    filter.pins.push_back({pin.strName, pin.bRendered != FALSE, pin.bOutput != FALSE, pin.bZero != FALSE,
                           pin.bMany != FALSE, pin.clsConnectsToFilter, pin.strConnectsToPin, pin.nMediaTypes,
                           pin.nMediaTypes ? &filter.types[first] : nullptr});
  }
  filter.record = {setup.clsID, setup.strName, setup.dwMerit, static_cast<unsigned>(filter.pins.size()),
                   filter.pins.empty() ? nullptr : filter.pins.data()};
}

// Stops at the first failure without undoing the entries already handled.
HRESULT registerFilters(const CFactoryTemplate* templates, int count, bool doRegister) {
  std::unique_ptr<va::platform::FilterMapper> mapper;
  HRESULT hr = va::platform::openFilterMapper(mapper);
  if (FAILED(hr)) return hr;
  for (int i = 0; i < count; ++i) {
    const AMOVIESETUP_FILTER* setup = templates[i].m_pAMovieSetup_Filter;
    if (!setup) continue;
    // Clear what an earlier version registered before writing it afresh.
    hr = mapper->unregisterFilter(*templates[i].m_ClsID);
    if (hr == kFileNotFound) hr = S_OK;
    if (FAILED(hr)) return hr;
    if (!doRegister) continue;
    PlatformFilter filter;
    describe(*setup, filter);
    hr = mapper->registerFilter(filter.record);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Registration writes the class keys before the mapper records; removal takes the mapper records
// away first and the class keys last. A failure returns at once and leaves the finished steps in
// place.
HRESULT registerTemplates(const CFactoryTemplate* templates, int count, bool doRegister) {
  std::string path;
  HRESULT hr = modulePath(path);
  if (FAILED(hr)) return hr;
  if (doRegister) {
    for (int i = 0; i < count; ++i) {
      hr = va::platform::registerInprocServer(*templates[i].m_ClsID, templates[i].m_Name, path, L"Both");
      if (FAILED(hr)) return hr;
    }
  }
  hr = registerFilters(templates, count, doRegister);
  // Only a successful removal goes on to the class keys.
  if (FAILED(hr) || doRegister) return hr;
  for (int i = 0; i < count; ++i) {
    hr = va::platform::unregisterInprocServer(*templates[i].m_ClsID);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace

const AMOVIESETUP_FILTER g_VaAudioRenderSetup = {&CLSID_VaAudioRender, L"Valo Audio Renderer", MERIT_DO_NOT_USE, 1,
                                                 &kInputPin};

// The strings and vectors used below can throw, and no exception may leave through the exported
// entry points, so each becomes an HRESULT here.
HRESULT AMovieDllRegisterServer2(BOOL doRegister) {
  try {
    return registerTemplates(g_Templates, g_cTemplates, doRegister != FALSE);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

STDAPI VA_MODULE_ENTRY DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }

STDAPI VA_MODULE_ENTRY DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
