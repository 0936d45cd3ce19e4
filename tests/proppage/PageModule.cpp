/*
 * Turns the module's exports into calls that give E_UNEXPECTED when the module or the export is
 * missing, so a test sees a failed result instead of a jump through null. DllGetClassObject is
 * looked up once, at construction; the other three exports are looked up by name at each call. The
 * two QueryInterface methods hand out a counted reference for the single interface their class
 * offers besides IUnknown, and pageType chooses between a plain and an extensible format.
 */
#include "PageModule.h"

#include <cstring>

#include "ProgramPaths.h"

namespace va::test {

std::string PageModule::path() { return builtRendererModulePath(); }

PageModule::PageModule() : _module(LoadLibraryA(path().c_str())) {
  if (!_module) return;
  _getClassObject = reinterpret_cast<GetClassObjectEntry>(
      reinterpret_cast<void (*)()>(GetProcAddress(_module, "DllGetClassObject")));
}

PageModule::~PageModule() {
  if (_module) FreeLibrary(_module);
}

PageModule::Entry PageModule::entry(const char* name) const {
  if (!_module) return nullptr;
  return reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(GetProcAddress(_module, name)));
}

HRESULT PageModule::getClassObject(REFCLSID clsid, REFIID riid, void** object) const {
  return _getClassObject ? _getClassObject(clsid, riid, object) : E_UNEXPECTED;
}

HRESULT PageModule::canUnloadNow() const {
  const Entry call = entry("DllCanUnloadNow");
  return call ? call() : E_UNEXPECTED;
}

HRESULT PageModule::registerServer() const {
  const Entry call = entry("DllRegisterServer");
  return call ? call() : E_UNEXPECTED;
}

HRESULT PageModule::unregisterServer() const {
  const Entry call = entry("DllUnregisterServer");
  return call ? call() : E_UNEXPECTED;
}

PageModule& pageModule() {
  // Built at first use and destroyed at program exit, so the library stays loaded between tests
  // and objects made from it keep their code.
  static PageModule instance;
  return instance;
}

STDMETHODIMP TestPageSite::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IPropertyPageSite)) {
    *object = static_cast<IPropertyPageSite*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP SwitchOnly::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IRenderWhenPaused)) {
    *object = static_cast<IRenderWhenPaused*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

WaveType pageType(WORD channels, DWORD rate, WORD bits, DWORD extensibleMask) {
  WaveType t = pcmType(channels, rate, bits);
  if (extensibleMask == 0) return t;
  // Only a mask other than 0 gets here, for example 0x3F for six channels.
  t = waveType(WAVE_FORMAT_EXTENSIBLE, channels, rate, bits);
  t.mt.lSampleSize = t.blockAlign();
  t.extensible().dwChannelMask = extensibleMask;
  return t;
}

}  // namespace va::test
