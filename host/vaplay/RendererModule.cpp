#include "RendererModule.h"

#include "guids.h"

namespace va::vaplay {

RendererModule::~RendererModule() {
  // The module stays loaded: objects of it may still be released by static
  // destructors, and the process is ending anyway.
}

std::string RendererModule::defaultPath() {
  char buffer[4096];
  const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  std::string program(buffer, length < sizeof buffer ? length : 0);
  const auto slash = program.find_last_of('/');
  const std::string bin = slash == std::string::npos ? "." : program.substr(0, slash);
  return bin + "/../lib/libVaAudioRender.so";
}

std::string RendererModule::load(const std::string& path) {
  _module = LoadLibraryA(path.c_str());
  if (!_module) {
    return GetLastError() == ERROR_BAD_EXE_FORMAT
               ? "the renderer module " + path + " cannot be loaded (a missing library or symbol): rebuild it with ./va build linux"
               : "the renderer module " + path + " is missing: build it with ./va build linux";
  }
  _getClassObject = reinterpret_cast<GetClassObject>(GetProcAddress(_module, "DllGetClassObject"));
  if (!_getClassObject)
    return "the renderer module " + path + " has no DllGetClassObject: rebuild it with ./va build linux";
  return {};
}

HRESULT RendererModule::create(ComPtr<IBaseFilter>& renderer) const {
  if (!_getClassObject) return E_UNEXPECTED;
  ComPtr<IClassFactory> factory;
  HRESULT hr = _getClassObject(CLSID_VaAudioRender, IID_IClassFactory, factory.putVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, IID_IBaseFilter, renderer.putVoid());
}

}  // namespace va::vaplay
