// Loads the built renderer module the way a COM client does: LoadLibraryA,
// then DllGetClassObject for its class factory.
#pragma once

#include <string>

#include "platform.h"

#include "ComPtr.h"

class RendererModule {
 public:
  RendererModule();
  ~RendererModule();
  RendererModule(const RendererModule&) = delete;
  RendererModule& operator=(const RendererModule&) = delete;

  // Where the module was looked for: next to the test program on Windows,
  // in ../lib/ beside its bin/ on Linux.
  static std::string path();

  bool loaded() const { return _module != nullptr; }
  HMODULE handle() const { return _module; }
  HRESULT getClassObject(REFCLSID clsid, REFIID riid, void** object) const;
  HRESULT canUnloadNow() const;
  // A new renderer through the class factory, as the interface asked for.
  template <class T>
  HRESULT create(REFIID riid, ComPtr<T>& out) const {
    ComPtr<IClassFactory> factory;
    HRESULT hr = getClassObject(classId(), IID_IClassFactory, factory.putVoid());
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(nullptr, riid, out.putVoid());
  }

 private:
  static const CLSID& classId();
  using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  using CanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();

  HMODULE _module = nullptr;
  GetClassObjectFunction _getClassObject = nullptr;
  CanUnloadNowFunction _canUnloadNow = nullptr;
};
