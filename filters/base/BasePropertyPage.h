// A property page made from a dialog resource: IPropertyPage with the page
// site, the dialog window and the dirty flag. A derived page fills in the
// hooks; this class drives them:
//   SetObjects(1, obj)  -> OnConnect(obj);  SetObjects(0, ...) -> OnDisconnect
//   Activate            -> dialog as child of the given window, OnActivate
//   any WM_COMMAND etc. -> OnReceiveMessage
//   Apply               -> OnApplyChanges, only while dirty; clean on success
//   Deactivate          -> OnDeactivate, then the dialog goes
// One thread at a time: the UI thread of the property frame.
#pragma once

#include "ComPtr.h"
#include "Unknown.h"
#include "platform.h"
#include "va_dialog.h"

class CBasePropertyPage : public IPropertyPage, public CUnknown {
 public:
  // dialogId and titleId name resources in `resources` (see va_dialog.h).
  CBasePropertyPage(const char* name, LPUNKNOWN outer, int dialogId, int titleId,
                    const va::platform::ModuleResources& resources) noexcept;
  ~CBasePropertyPage() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IPropertyPage
  STDMETHODIMP SetPageSite(IPropertyPageSite* site) override;
  STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL modal) override;
  STDMETHODIMP Deactivate() override;
  STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
  STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override;
  STDMETHODIMP Show(UINT command) override;
  STDMETHODIMP Move(LPCRECT rect) override;
  STDMETHODIMP IsPageDirty() override;
  STDMETHODIMP Apply() override;
  STDMETHODIMP Help(LPCOLESTR helpDir) override;
  STDMETHODIMP TranslateAccelerator(MSG* message) override;

  // The hooks, in this order.
  virtual HRESULT OnConnect(IUnknown*) { return S_OK; }
  virtual HRESULT OnDisconnect() { return S_OK; }
  virtual HRESULT OnActivate() { return S_OK; }
  virtual HRESULT OnDeactivate() { return S_OK; }
  virtual HRESULT OnApplyChanges() { return S_OK; }
  // Every message of the dialog; non-zero when handled.
  virtual LONG_PTR OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  ComPtr<IPropertyPageSite> m_pPageSite;
  HWND m_hwnd = nullptr;  // the dialog while active
  bool m_bDirty = false;
  bool m_bObjectSet = false;  // SetObjects gave an object
  const int m_DialogId;
  const int m_TitleId;
  const va::platform::ModuleResources& m_resources;

 private:
  static LONG_PTR dialogMessage(void* page, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
};
