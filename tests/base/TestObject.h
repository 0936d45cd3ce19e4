// The small COM class of the test module, served through its g_Templates.
#pragma once

#include "ClassFactory.h"
#include "Unknown.h"
#include "platform.h"

inline constexpr GUID kClsidTestObject = {0x5b0c1e2a, 0x4f7d, 0x4c61, {0x9a, 0x3e, 0x21, 0x6d, 0x8f, 0x40, 0xb7, 0x19}};
inline constexpr GUID kIidTestCounter = {0x5b0c1e2b, 0x4f7d, 0x4c61, {0x9a, 0x3e, 0x21, 0x6d, 0x8f, 0x40, 0xb7, 0x19}};
inline constexpr GUID kClsidNotServed = {0x5b0c1e2c, 0x4f7d, 0x4c61, {0x9a, 0x3e, 0x21, 0x6d, 0x8f, 0x40, 0xb7, 0x19}};
// IDispatch's IID: a real interface the factory does not serve.
inline constexpr GUID kIidDispatch = {0x00020400, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct ITestCounter : IUnknown {
  virtual int STDMETHODCALLTYPE Value() = 0;
};

class TestObject : public CUnknown, public ITestCounter {
 public:
  // What the next CreateInstance of the template does.
  enum class Creation { Normal, NullWithSuccess, NullWithFailure, ObjectWithFailure, Throws };
  static inline Creation nextCreation = Creation::Normal;
  static inline HRESULT nextFailure = E_FAIL;
  static inline int created = 0;
  static inline int destroyed = 0;
  // Makes the destructor take and drop a reference to the dying object.
  static inline bool touchSelfWhenDestroyed = false;

  static void resetCounters() {
    nextCreation = Creation::Normal;
    nextFailure = E_FAIL;
    created = destroyed = 0;
    touchSelfWhenDestroyed = false;
  }

  static CUnknown* WINAPI CreateInstance(LPUNKNOWN outer, HRESULT* phr);

  explicit TestObject(LPUNKNOWN outer) : CUnknown(outer) { ++created; }
  ~TestObject() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  int STDMETHODCALLTYPE Value() override { return 42; }

  LONG refCount() const { return m_cRef.load(); }
  IUnknown* nonDelegating() { return NonDelegatingUnknown(); }
};
