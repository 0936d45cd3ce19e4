// The COM base object: a module-wide count of live objects (CBaseObject) and
// an object with its own reference count and owner unknown (CUnknown).
//
// A CUnknown-derived class implements its interfaces' IUnknown methods with
// DECLARE_IUNKNOWN, which forwards to the owner: the outer unknown when
// aggregated, else the object's own non-delegating unknown.
#pragma once

#include <atomic>

#include "platform.h"

// The object's own IUnknown methods, which never delegate to an outer object.
struct INonDelegatingUnknown {
  virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;

 protected:
  ~INonDelegatingUnknown() = default;
};

// Counts the module's live objects for DllCanUnloadNow. Thread-safe.
class CBaseObject {
 public:
  CBaseObject() noexcept { s_objects.fetch_add(1, std::memory_order_relaxed); }
  CBaseObject(const CBaseObject&) = delete;
  CBaseObject& operator=(const CBaseObject&) = delete;

  static LONG ObjectsActive() noexcept { return s_objects.load(std::memory_order_acquire); }

 protected:
  // The count drops after the whole derived object is gone (this is the last
  // base destroyed), so "no live object" means nothing of the module runs.
  ~CBaseObject() { s_objects.fetch_sub(1, std::memory_order_release); }

 private:
  static inline std::atomic<LONG> s_objects{0};
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
 public:
  // outer: the aggregating object's unknown, or null to be one's own owner.
  explicit CUnknown(LPUNKNOWN outer = nullptr) noexcept;
  // The base classes' form; the name is for debugging only and not kept.
  CUnknown(const char* name, LPUNKNOWN outer) noexcept : CUnknown(outer) {}
  virtual ~CUnknown() = default;

  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
  ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

  LPUNKNOWN GetOwner() const noexcept { return m_pUnknown; }

 protected:
  // The object's own IUnknown: what QueryInterface(IID_IUnknown) answers and
  // what an aggregating object holds.
  LPUNKNOWN NonDelegatingUnknown() noexcept { return &m_nonDelegating; }

  // Starts at 0: the creator's first QueryInterface takes the first reference.
  std::atomic<LONG> m_cRef{0};

 private:
  // A real IUnknown forwarding to the non-delegating methods, rather than the
  // usual cast of INonDelegatingUnknown to IUnknown: calling through a cast
  // between unrelated classes is undefined (and UBSan stops on it).
  struct NonDelegatingShim final : IUnknown {
    explicit NonDelegatingShim(CUnknown* object) noexcept : object(object) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
      return object->NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return object->NonDelegatingAddRef(); }
    // May delete the object and this shim with it; nothing here runs after.
    STDMETHODIMP_(ULONG) Release() override { return object->NonDelegatingRelease(); }

    CUnknown* const object;
  };

  NonDelegatingShim m_nonDelegating{this};
  LPUNKNOWN const m_pUnknown;
};

// Stores pUnk in *ppv with a reference added through pUnk itself: S_OK, or
// E_POINTER for a null ppv or pUnk.
HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv);

// Inside a CUnknown-derived class: the IUnknown methods of all its interfaces,
// forwarded unchanged to the owner unknown.
#define DECLARE_IUNKNOWN                                                               \
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {                     \
    return GetOwner()->QueryInterface(riid, ppv);                                      \
  }                                                                                    \
  STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }             \
  STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }
