/*
 * Builds the test module's COM object and the table that offers its class to the class factory.
 * The static nextCreation decides how CreateInstance answers, and it stays in force until a test
 * changes it or calls resetCounters.
 */
#include "TestObject.h"

#include <new>

CFactoryTemplate g_Templates[] = {
    {L"Test object", &kClsidTestObject, TestObject::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

CUnknown* WINAPI TestObject::CreateInstance(LPUNKNOWN outer, HRESULT* phr) {
  switch (nextCreation) {
    case Creation::Normal:
      break;
    case Creation::NullWithSuccess:
      *phr = S_OK;
      return nullptr;
    case Creation::NullWithFailure:
      *phr = nextFailure;
      return nullptr;
    case Creation::ObjectWithFailure:
      *phr = nextFailure;
      // The object comes back together with a failure code and with a count of 0, so disposing of
      // it falls to the caller.
      return new TestObject(outer);
    case Creation::Throws:
      throw std::bad_alloc();
  }
  *phr = S_OK;
  return new TestObject(outer);
}

TestObject::~TestObject() {
  ++destroyed;
  if (touchSelfWhenDestroyed) {
    // The count rises and falls back inside the destructor, so a Release that deleted at this
    // point would destroy the object twice.
    AddRef();
    Release();
  }
}

STDMETHODIMP TestObject::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (IsEqualIID(riid, kIidTestCounter)) return GetInterface(static_cast<ITestCounter*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}
