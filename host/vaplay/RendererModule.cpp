/*
 * Loads a COM server module, keeps its DllGetClassObject entry point and makes renderer objects
 * through the class factory that entry point returns. load has to succeed before create can.
 */
#include "RendererModule.h"

#include "Guids.h"

namespace va::vaplay {

RendererModule::~RendererModule() {
  // The module stays loaded: objects of it may still be released by static
  // destructors, and the process is ending anyway.
}

std::string RendererModule::load(const std::string& path) {
  _module = LoadLibraryA(path.c_str());
  if (!_module) {
    return GetLastError() == ERROR_BAD_EXE_FORMAT
               ? "the renderer module " + path + " cannot be loaded (a missing library or symbol): rebuild it with " + kBuildCommand
               : "the renderer module " + path + " is missing: build it with " + kBuildCommand;
  }
  _getClassObject = reinterpret_cast<GetClassObject>(GetProcAddress(_module, "DllGetClassObject"));
  if (!_getClassObject)
    return "the renderer module " + path + " has no DllGetClassObject: rebuild it with " + kBuildCommand;
  return {};
}

HRESULT RendererModule::create(ComPtr<IBaseFilter>& renderer) const {
  // Without a successful load the entry point is null, and the caller gets an error code instead
  // of a call through it.
  if (!_getClassObject) return E_UNEXPECTED;
  ComPtr<IClassFactory> factory;
  HRESULT hr = _getClassObject(CLSID_VaAudioRender, IID_IClassFactory, factory.putVoid());
  if (FAILED(hr)) return hr;
  // The null first argument asks for an object that is not aggregated into another.
  return factory->CreateInstance(nullptr, IID_IBaseFilter, renderer.putVoid());
}

}  // namespace va::vaplay
