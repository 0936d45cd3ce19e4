/*
 * Loads the built renderer module at run time and forwards calls to its exported functions, so a
 * test reaches the renderer as a host would. The path is derived from the running program's own
 * folder, not from the working directory. The constructor loads the module and looks up the
 * exports, the two query methods call through them, and the destructor unloads it.
 */
#include "ModuleLoader.h"

#include "guids.h"

namespace {

std::string programDirectory() {
  char buffer[1024];
  const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  // A length equal to the buffer size means the name was cut off. Like a failure, that gives an
  // empty path and so the folder ".".
  std::string path(buffer, length < sizeof buffer ? length : 0);
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

std::string RendererModule::path() {
  if (std::string(va::platform::targetName()) == "windows") return programDirectory() + "\\VaAudioRender.ax";
  return programDirectory() + "/../lib/libVaAudioRender.so";
}

const CLSID& RendererModule::classId() { return CLSID_VaAudioRender; }

RendererModule::RendererModule() : _module(LoadLibraryA(path().c_str())) {
  if (!_module) return;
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
  return _getClassObject ? _getClassObject(clsid, riid, object) : E_UNEXPECTED;
}

HRESULT RendererModule::canUnloadNow() const { return _canUnloadNow ? _canUnloadNow() : E_UNEXPECTED; }
