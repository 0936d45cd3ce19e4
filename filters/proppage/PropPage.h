// The renderer's property page: the connection's format as text and the
// render-when-paused switch (dialog IDD_VAPROPPAGE).
#pragma once

#include <string>

#include "BasePropertyPage.h"
#include "ComPtr.h"
#include "PageText.h"
#include "Guids.h"
#include "platform.h"

class PropPage : public CBasePropertyPage {
 public:
  // The class factory's creation function: the page with a reference count
  // of 0, or null when it cannot be allocated.
  static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* result);

  ~PropPage() override;

  HRESULT OnConnect(IUnknown* object) override;
  HRESULT OnActivate() override;
  HRESULT OnApplyChanges() override;
  LONG_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  explicit PropPage(LPUNKNOWN outer) noexcept;

  ComPtr<IRenderWhenPaused> _whenPaused;  // null until connected
  ComPtr<IPin> _pin;                      // for its connection media type
};

// The module's resource table for targets without resource sections; the
// resource script holds the same on Windows.
const va::platform::ModuleResources& propPageResources();
