/*
 * Carries the common part of a COM property page: its site, its dialog window, the connected
 * object and the dirty flag. The host sets a site and an object, then calls Activate, which
 * creates the dialog and shows it; window messages come back through dialogMessage to
 * OnReceiveMessage. Derived pages add their behaviour in the On... hooks. m_hwnd is non-null only
 * while a dialog exists, and the window methods answer E_UNEXPECTED without one.
 */
#include "BasePropertyPage.h"

#include <string>

#include "WideString.h"

CBasePropertyPage::CBasePropertyPage(const char* name, LPUNKNOWN outer, int dialogId, int titleId,
                                     const va::platform::ModuleResources& resources) noexcept
    : CUnknown(name, outer), m_DialogId(dialogId), m_TitleId(titleId), m_resources(resources) {}

CBasePropertyPage::~CBasePropertyPage() {
  // A frame that drops the page without Deactivate must not leave a dialog
  // whose procedure points at a dead object.
  if (m_hwnd) va::platform::destroyDialog(m_hwnd);
}

STDMETHODIMP CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, IID_IPropertyPage)) return GetInterface(static_cast<IPropertyPage*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// A site can be set only when there is none and cleared only when there is one, so changing sites
// takes a call with null in between.
STDMETHODIMP CBasePropertyPage::SetPageSite(IPropertyPageSite* site) {
  if (site) {
    if (m_pPageSite) return E_UNEXPECTED;
    m_pPageSite.reset(site);
  } else {
    if (!m_pPageSite) return E_UNEXPECTED;
    m_pPageSite.reset();
  }
  return S_OK;
}

STDMETHODIMP CBasePropertyPage::Activate(HWND parent, LPCRECT rect, BOOL) {
  if (!rect) return E_POINTER;
  if (m_hwnd) return E_UNEXPECTED;
  m_hwnd = va::platform::createChildDialog(m_resources, m_DialogId, parent, dialogMessage, this);
  if (!m_hwnd) return E_OUTOFMEMORY;
  // The hook runs before the dialog is moved and shown, so a page can fill its controls unseen.
  OnActivate();
  Move(rect);
  return Show(va::platform::kShowNormal);
}

STDMETHODIMP CBasePropertyPage::Deactivate() {
  if (!m_hwnd) return E_UNEXPECTED;
  OnDeactivate();
  HWND dialog = m_hwnd;
  // Cleared before the window goes, so that messages sent during destruction fail the handle test
  // in dialogMessage and do not reach the page. OnDeactivate has already run with the handle still
  // valid.
  m_hwnd = nullptr;
  va::platform::destroyDialog(dialog);
  return S_OK;
}

STDMETHODIMP CBasePropertyPage::GetPageInfo(PROPPAGEINFO* info) {
  if (!info) return E_POINTER;
  // On failure the caller finds no title to free.
  *info = PROPPAGEINFO{};
  const std::wstring title = va::platform::loadResourceString(m_resources, m_TitleId);
  LPOLESTR titleCopy = nullptr;
  const HRESULT hr = AMGetWideString(title.c_str(), &titleCopy);
  if (FAILED(hr)) return hr;
  SIZE size{};
  if (!va::platform::dialogPixelSize(m_resources, m_DialogId, &size)) {
    // info does not hold the title yet, so it has to be freed here; on success the caller takes it
    // over.
    CoTaskMemFree(titleCopy);
    return E_FAIL;
  }
  info->cb = sizeof(PROPPAGEINFO);
  info->pszTitle = titleCopy;
  info->size = size;
  info->pszDocString = nullptr;
  info->pszHelpFile = nullptr;
  info->dwHelpContext = 0;
  return S_OK;
}

STDMETHODIMP CBasePropertyPage::SetObjects(ULONG count, IUnknown** objects) {
  if (count == 1) {
    if (!objects || !objects[0]) return E_POINTER;
    m_bObjectSet = true;
    return OnConnect(objects[0]);
  }
  if (count == 0) {
    m_bObjectSet = false;
    return OnDisconnect();
  }
  // The page shows one renderer; several at once have no meaning here.
  return E_UNEXPECTED;
}

STDMETHODIMP CBasePropertyPage::Show(UINT command) {
  if (!m_hwnd) return E_UNEXPECTED;
  if (command != va::platform::kShow && command != va::platform::kShowNormal && command != va::platform::kShowHide)
    return E_INVALIDARG;
  va::platform::showDialog(m_hwnd, command);
  return S_OK;
}

STDMETHODIMP CBasePropertyPage::Move(LPCRECT rect) {
  if (!rect) return E_POINTER;
  if (!m_hwnd) return E_UNEXPECTED;
  va::platform::moveDialog(m_hwnd, *rect);
  return S_OK;
}

// S_FALSE is also a success code, so callers must compare with S_OK and not use SUCCEEDED.
STDMETHODIMP CBasePropertyPage::IsPageDirty() { return m_bDirty ? S_OK : S_FALSE; }

STDMETHODIMP CBasePropertyPage::Apply() {
  // An object and a site are required even when nothing has changed. A failed OnApplyChanges
  // leaves the page dirty, so Apply can be tried again.
  if (!m_bObjectSet || !m_pPageSite) return E_UNEXPECTED;
  if (!m_bDirty) return S_OK;
  const HRESULT hr = OnApplyChanges();
  if (SUCCEEDED(hr)) m_bDirty = false;
  return hr;
}

STDMETHODIMP CBasePropertyPage::Help(LPCOLESTR) { return E_NOTIMPL; }

STDMETHODIMP CBasePropertyPage::TranslateAccelerator(MSG*) { return E_NOTIMPL; }

LONG_PTR CBasePropertyPage::OnReceiveMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }

LONG_PTR CBasePropertyPage::dialogMessage(void* page, HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<CBasePropertyPage*>(page);
  // Activate learns the handle only when creation returns; messages sent
  // during creation (WM_INITDIALOG) already need it.
  if (!self->m_hwnd && message == va::platform::kInitDialogMessage) self->m_hwnd = dialog;
  // Drops what arrives before WM_INITDIALOG, such as WM_SETFONT, while m_hwnd is still null.
  if (dialog != self->m_hwnd) return 0;
  return self->OnReceiveMessage(dialog, message, wParam, lParam);
}
