// The module's class objects: a table of factory templates that the module
// supplies, the class factory made for one template, and the logic behind
// the exported DllGetClassObject and DllCanUnloadNow (DllEntry.cpp).
#pragma once

#include <atomic>

#include "Unknown.h"
#include "platform.h"

// Filter registration data, laid out as the filter mapper's REGPINTYPES and
// REGFILTERPINS (version 1 pin data), so the registration can pass it on.
struct AMOVIESETUP_MEDIATYPE {
  const CLSID* clsMajorType;
  const CLSID* clsMinorType;
};

struct AMOVIESETUP_PIN {
  const WCHAR* strName;
  BOOL bRendered;
  BOOL bOutput;
  BOOL bZero;
  BOOL bMany;
  const CLSID* clsConnectsToFilter;
  const WCHAR* strConnectsToPin;
  UINT nMediaTypes;
  const AMOVIESETUP_MEDIATYPE* lpMediaType;
};

struct AMOVIESETUP_FILTER {
  const CLSID* clsID;
  const WCHAR* strName;
  DWORD dwMerit;
  UINT nPins;
  const AMOVIESETUP_PIN* lpPin;
};

// Creates an object with a reference count of 0, or null; *phr receives the
// creation's result.
using LPFNNewCOMObject = CUnknown*(CALLBACK*)(LPUNKNOWN outer, HRESULT* phr);
// Called with TRUE when the module loads and FALSE when it unloads.
using LPFNInitRoutine = void(CALLBACK*)(BOOL loading, const CLSID* clsid);

struct CFactoryTemplate {
  const WCHAR* m_Name;
  const CLSID* m_ClsID;
  LPFNNewCOMObject m_lpfnNew;
  LPFNInitRoutine m_lpfnInit;
  const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

  bool IsClassID(REFCLSID clsid) const noexcept { return IsEqualCLSID(*m_ClsID, clsid); }
};

// Supplied by the module: its classes, in registration order.
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

// The class object of one template. Factories count as live objects of the
// module: DllCanUnloadNow must not let the module go while a client still
// holds a factory, locked or not, since its code would go with it.
class CClassFactory final : public IClassFactory, public CBaseObject {
 public:
  explicit CClassFactory(const CFactoryTemplate* templ) noexcept : m_pTemplate(templ) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP CreateInstance(LPUNKNOWN outer, REFIID riid, void** ppv) override;
  STDMETHODIMP LockServer(BOOL lock) override;

  // True while any client holds a LockServer(TRUE) not yet undone.
  static bool IsLocked() noexcept { return s_locks.load(std::memory_order_acquire) != 0; }

 private:
  ~CClassFactory() = default;

  const CFactoryTemplate* const m_pTemplate;
  std::atomic<LONG> m_cRef{0};
  static inline std::atomic<LONG> s_locks{0};
};

// DllGetClassObject over a given table: a new CClassFactory with one
// reference for the template whose class ID is clsid.
HRESULT GetClassObjectFromTemplates(const CFactoryTemplate* templates, int count, REFCLSID clsid, REFIID riid,
                                    void** ppv);
// DllCanUnloadNow: S_OK when no server lock and no live object, else S_FALSE.
HRESULT CanUnloadModule();

// Exported by the module (DllEntry.cpp) over g_Templates.
STDAPI VA_MODULE_ENTRY DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
STDAPI VA_MODULE_ENTRY DllCanUnloadNow();
