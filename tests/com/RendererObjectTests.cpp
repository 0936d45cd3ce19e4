// The renderer's creation function itself, as the class factory calls it.
#include <gtest/gtest.h>

#include <string>

#include "platform.h"

#include "ComPtr.h"
#include "EngineSoundDevice.h"
#include "StubPin.h"
#include "TestUpstream.h"
#include "HresultText.h"
#include "VaAudioRender.h"

namespace {

// An outer unknown that must never be used: the renderer is not aggregated.
class Outer final : public IUnknown, public FakeUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    ++queries;
    return queryAs(riid, object, {{&IID_IUnknown, static_cast<IUnknown*>(this)}});
  }
  STDMETHODIMP_(ULONG) AddRef() override { return addRef(); }
  STDMETHODIMP_(ULONG) Release() override { return release(); }
  int queries = 0;
};

TEST(RendererCreation, RefusesAnOuterUnknown) {
  Outer outer;
  const LONG before = CBaseObject::ObjectsActive();
  HRESULT result = E_FAIL;
  CUnknown* object = VaAudioRender::CreateInstance(&outer, &result);
  EXPECT_EQ(hr(CLASS_E_NOAGGREGATION), hr(result));
  EXPECT_EQ(nullptr, object);
  EXPECT_EQ(before, CBaseObject::ObjectsActive());
  EXPECT_EQ(0, outer.queries);
  EXPECT_EQ(1, outer.refs());
}

TEST(RendererCreation, StartsWithNoReferenceAndGoesAtTheLast) {
  const LONG before = CBaseObject::ObjectsActive();
  HRESULT result = E_FAIL;
  CUnknown* object = VaAudioRender::CreateInstance(nullptr, &result);
  ASSERT_EQ(hr(S_OK), hr(result));
  EXPECT_EQ(before + 1, CBaseObject::ObjectsActive());
  // The class factory's query takes the first reference.
  EXPECT_EQ(1u, object->NonDelegatingAddRef());
  EXPECT_EQ(0u, object->NonDelegatingRelease());
  EXPECT_EQ(before, CBaseObject::ObjectsActive());
}

}  // namespace
