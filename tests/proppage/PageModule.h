// The built module loaded the way a COM client does (LoadLibraryA and its
// exports), and small stand-ins that a property page meets: its site and an
// object that offers only some of the renderer's interfaces.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "ComPtr.h"
#include "Guids.h"
#include "platform.h"
#include "WaveTypes.h"

namespace va::test {

class PageModule {
 public:
  PageModule();
  ~PageModule();
  PageModule(const PageModule&) = delete;
  PageModule& operator=(const PageModule&) = delete;

  // Beside the test program on Windows, in ../lib/ beside its bin/ on Linux.
  static std::string path();

  bool loaded() const { return _module != nullptr; }
  HRESULT getClassObject(REFCLSID clsid, REFIID riid, void** object) const;
  HRESULT canUnloadNow() const;
  HRESULT registerServer() const;
  HRESULT unregisterServer() const;

  template <class T>
  HRESULT create(REFCLSID clsid, REFIID riid, ComPtr<T>& out) const {
    ComPtr<IClassFactory> factory;
    const HRESULT hr = getClassObject(clsid, IID_IClassFactory, factory.putVoid());
    if (FAILED(hr)) return hr;
    return factory->CreateInstance(nullptr, riid, out.putVoid());
  }

 private:
  using Entry = HRESULT(STDAPICALLTYPE*)();
  using GetClassObjectEntry = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  Entry entry(const char* name) const;

  HMODULE _module = nullptr;
  GetClassObjectEntry _getClassObject = nullptr;
};

// One module for the whole test program: loading it twice would only count.
PageModule& pageModule();

// Records the page's status changes. Owned by the test; never deleted by
// Release.
class TestPageSite final : public IPropertyPageSite {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++_refs; }
  STDMETHODIMP_(ULONG) Release() override { return --_refs; }
  STDMETHODIMP OnStatusChange(DWORD flags) override {
    statusChanges.push_back(flags);
    return S_OK;
  }
  STDMETHODIMP GetLocaleID(LCID* locale) override {
    if (!locale) return E_POINTER;
    *locale = 0x0409;
    return S_OK;
  }
  STDMETHODIMP GetPageContainer(IUnknown** container) override {
    if (container) *container = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP TranslateAccelerator(MSG*) override { return E_NOTIMPL; }

  LONG refs() const { return _refs; }
  std::vector<DWORD> statusChanges;

 private:
  std::atomic<LONG> _refs{1};
};

// An object with the render-when-paused switch and nothing else, as a
// renderer would look whose pin the page cannot reach.
class SwitchOnly final : public IRenderWhenPaused {
 public:
  explicit SwitchOnly(BOOL value) : value(value) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++_refs; }
  STDMETHODIMP_(ULONG) Release() override { return --_refs; }
  STDMETHODIMP put_RenderWhenPaused(BOOL renderWhenPaused) override {
    value = renderWhenPaused ? TRUE : FALSE;
    return S_OK;
  }
  STDMETHODIMP get_RenderWhenPaused(BOOL* renderWhenPaused) override {
    if (!renderWhenPaused) return E_POINTER;
    *renderWhenPaused = value;
    return S_OK;
  }

  LONG refs() const { return _refs; }
  BOOL value;

 private:
  std::atomic<LONG> _refs{1};
};

// PCM in a media type of its own: plain (18 bytes) or, with a channel
// mask, extensible (40 bytes, the subformat PCM).
WaveType pageType(WORD channels, DWORD rate, WORD bits, DWORD extensibleMask = 0);

}  // namespace va::test
