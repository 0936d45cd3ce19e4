#include "PropPage.h"

#include <new>

#include "MediaType.h"
#include "PropPageResources.h"

namespace {

constexpr va::platform::DialogControlResource kPageControls[] = {
    {IDC_RENDERWHENPAUSED, va::platform::DialogControlKind::CheckBox},
    {IDC_FORMATTEXT, va::platform::DialogControlKind::Edit},
};
// The counts in these tables are literals, 2 controls here and 1 dialog and 1 string in
// kResources, and must grow with the arrays.
constexpr va::platform::DialogResource kDialogs[] = {
    {IDD_VAPROPPAGE, 184, 173, kPageControls, 2},
};
constexpr va::platform::StringResource kStrings[] = {
    {IDS_VAPROPPAGE_TITLE, L"VaAudioRender"},
};
constexpr va::platform::ModuleResources kResources = {kDialogs, 1, kStrings, 1};

// Keeps the member when it already is `object`; otherwise the new interface
// is in place before the old reference goes, and a failed query leaves null.
template <class T>
void connectMember(ComPtr<T>& member, REFIID iid, IUnknown* object) {
  if (static_cast<IUnknown*>(member.get()) == object) return;
  ComPtr<T> previous = std::move(member);
  T* queried = nullptr;
  if (SUCCEEDED(object->QueryInterface(iid, reinterpret_cast<void**>(&queried))) && queried) member.attach(queried);
}

}  // namespace

const va::platform::ModuleResources& propPageResources() { return kResources; }

PropPage::PropPage(LPUNKNOWN outer) noexcept
    : CBasePropertyPage(nullptr, outer, IDD_VAPROPPAGE, IDS_VAPROPPAGE_TITLE, kResources) {}

PropPage::~PropPage() {
  _pin.reset();
  _whenPaused.reset();
}

CUnknown* WINAPI PropPage::CreateInstance(LPUNKNOWN outer, HRESULT* result) {
  // Like the renderer, the page is never aggregated.
  if (outer) {
    if (result) *result = CLASS_E_NOAGGREGATION;
    return nullptr;
  }
  if (result) *result = S_OK;
  return new (std::nothrow) PropPage(nullptr);
}

HRESULT PropPage::OnConnect(IUnknown* object) {
  connectMember(_pin, IID_IPin, object);
  connectMember(_whenPaused, IID_IRenderWhenPaused, object);
  return S_OK;
}

HRESULT PropPage::OnActivate() {
  if (_whenPaused) {
    BOOL renderWhenPaused = FALSE;
    _whenPaused->get_RenderWhenPaused(&renderWhenPaused);
    va::platform::setDialogItemChecked(m_hwnd, IDC_RENDERWHENPAUSED, renderWhenPaused != FALSE);
  }
  if (_pin) {
    std::string text;
    // Only S_OK counts: after any other result, success codes included, the text field keeps what
    // it had.
    if (connectionPageText(_pin.get(), text) == S_OK)
      va::platform::setDialogItemText(m_hwnd, IDC_FORMATTEXT, text);
  }
  return S_OK;
}

HRESULT PropPage::OnApplyChanges() {
  // The renderer refuses the change unless it is stopped; the page still
  // reports success, as the change is the renderer's to accept.
  if (_whenPaused)
    _whenPaused->put_RenderWhenPaused(va::platform::isDialogItemChecked(m_hwnd, IDC_RENDERWHENPAUSED) ? TRUE : FALSE);
  return S_OK;
}

LONG_PTR PropPage::OnReceiveMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == va::platform::kCommandMessage) {
    m_bDirty = true;
    if (m_pPageSite) m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
  }
  // The base class still gets the message, so marking the page dirty does not consume it.
  return CBasePropertyPage::OnReceiveMessage(window, message, wParam, lParam);
}
