/*
 * Loads the renderer module in the constructor, looks up its two COM exports and forwards calls to
 * them. A non-null _module after construction means both exports were found.
 */
#include "ModuleLoader.h"

#include "ProgramPaths.h"
#include "Guids.h"

std::string RendererModule::path() { return va::test::builtRendererModulePath(); }

const CLSID& RendererModule::classId() { return CLSID_VaAudioRender; }

RendererModule::RendererModule() : _module(LoadLibraryA(path().c_str())) {
  if (!_module) return;
  // The step through void (*)() keeps GCC's -Wcast-function-type quiet about the change of
  // signature.
  _getClassObject = reinterpret_cast<GetClassObjectFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(_module, "DllGetClassObject")));
  _canUnloadNow = reinterpret_cast<CanUnloadNowFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(_module, "DllCanUnloadNow")));
  if (!_getClassObject || !_canUnloadNow) {
    FreeLibrary(_module);
    _module = nullptr;
  }
}

RendererModule::~RendererModule() {
  if (_module) FreeLibrary(_module);
}

HRESULT RendererModule::getClassObject(REFCLSID clsid, REFIID riid, void** object) const {
  // After a failed LoadLibraryA the pointer is still null, hence E_UNEXPECTED.
  return _getClassObject ? _getClassObject(clsid, riid, object) : E_UNEXPECTED;
}

HRESULT RendererModule::canUnloadNow() const { return _canUnloadNow ? _canUnloadNow() : E_UNEXPECTED; }
