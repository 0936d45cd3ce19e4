// The renderer module loaded the way a COM client loads it: LoadLibraryA,
// DllGetClassObject, IClassFactory::CreateInstance.
#pragma once

#include <string>

#include "ComPtr.h"
#include "platform.h"

namespace va::vaplay {

class RendererModule {
 public:
  RendererModule() = default;
  ~RendererModule();
  RendererModule(const RendererModule&) = delete;
  RendererModule& operator=(const RendererModule&) = delete;

  // libVaAudioRender.so in ../lib beside the program's bin/ folder on Linux,
  // VaAudioRender.ax beside the program on Windows.
  static std::string defaultPath();
  // What builds the module, for messages.
  static const char* const kBuildCommand;
  // An empty string, or the one-line reason it failed.
  std::string load(const std::string& path);
  // A new renderer; its HRESULT on failure.
  HRESULT create(ComPtr<IBaseFilter>& renderer) const;

 private:
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  HMODULE _module = nullptr;
  GetClassObject _getClassObject = nullptr;
};

}  // namespace va::vaplay
