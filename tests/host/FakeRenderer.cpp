/*
 * Gives the graph host a renderer whose filter side only remembers its state, while its seeking
 * side keeps nothing and asks the pin connected to the input. Each seeking method wraps its
 * arguments in a lambda, and upstream finds the target anew on each call, so a reconnection takes
 * effect at once.
 */
#include "FakeRenderer.h"

#include "ComPtr.h"

namespace va::test {

STDMETHODIMP FakeRenderer::QueryInterface(REFIID riid, void** object) {
  // The first four entries cast to IBaseFilter because IUnknown can be reached through several
  // bases, and one pointer has to serve as the object's identity.
  return queryAs(riid, object,
                 {{&IID_IUnknown, static_cast<IBaseFilter*>(this)},
                  {&IID_IPersist, static_cast<IBaseFilter*>(this)},
                  {&IID_IMediaFilter, static_cast<IBaseFilter*>(this)},
                  {&IID_IBaseFilter, static_cast<IBaseFilter*>(this)},
                  {&IID_IAMFilterMiscFlags, static_cast<IAMFilterMiscFlags*>(this)},
                  {&IID_IMediaSeeking, static_cast<IMediaSeeking*>(this)}});
}

STDMETHODIMP FakeRenderer::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = GUID_NULL;
  return S_OK;
}

STDMETHODIMP FakeRenderer::GetState(DWORD, FILTER_STATE* state) {
  // State changes finish inside the call that makes them, so the timeout is ignored and no
  // intermediate state is reported.
  if (!state) return E_POINTER;
  *state = _state;
  return S_OK;
}

STDMETHODIMP FakeRenderer::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  *clock = nullptr;
  return S_OK;
}

// Stop, Pause and Run all end here. The input pin is not told, so Stop alone does not let go of a
// Receive held there; that takes a flush or the end of the hold.
HRESULT FakeRenderer::setState(FILTER_STATE state) {
  _state = state;
  return S_OK;
}

template <typename Call>
HRESULT FakeRenderer::upstream(Call call) {
  // Both ComPtrs hold their references until the call has returned. An unconnected input and a pin
  // without IMediaSeeking give the same E_NOTIMPL; otherwise the result is the upstream's own,
  // failures included.
  ComPtr<IPin> connected;
  if (FAILED(input.ConnectedTo(connected.put())) || !connected) return E_NOTIMPL;
  ComPtr<IMediaSeeking> seeking;
  if (FAILED(connected.queryInterface(IID_IMediaSeeking, seeking)) || !seeking) return E_NOTIMPL;
  return call(seeking.get());
}

// The lambdas may capture by reference because upstream runs them before it returns. Pointers go
// on unchecked, so a null argument is the upstream's to judge.
STDMETHODIMP FakeRenderer::GetCapabilities(DWORD* c) { return upstream([&](IMediaSeeking* s) { return s->GetCapabilities(c); }); }
STDMETHODIMP FakeRenderer::CheckCapabilities(DWORD* c) { return upstream([&](IMediaSeeking* s) { return s->CheckCapabilities(c); }); }
STDMETHODIMP FakeRenderer::IsFormatSupported(const GUID* f) { return upstream([&](IMediaSeeking* s) { return s->IsFormatSupported(f); }); }
STDMETHODIMP FakeRenderer::QueryPreferredFormat(GUID* f) { return upstream([&](IMediaSeeking* s) { return s->QueryPreferredFormat(f); }); }
STDMETHODIMP FakeRenderer::GetTimeFormat(GUID* f) { return upstream([&](IMediaSeeking* s) { return s->GetTimeFormat(f); }); }
STDMETHODIMP FakeRenderer::IsUsingTimeFormat(const GUID* f) { return upstream([&](IMediaSeeking* s) { return s->IsUsingTimeFormat(f); }); }
STDMETHODIMP FakeRenderer::SetTimeFormat(const GUID* f) { return upstream([&](IMediaSeeking* s) { return s->SetTimeFormat(f); }); }
STDMETHODIMP FakeRenderer::GetDuration(LONGLONG* d) { return upstream([&](IMediaSeeking* s) { return s->GetDuration(d); }); }
STDMETHODIMP FakeRenderer::GetStopPosition(LONGLONG* p) { return upstream([&](IMediaSeeking* s) { return s->GetStopPosition(p); }); }
STDMETHODIMP FakeRenderer::GetCurrentPosition(LONGLONG* p) { return upstream([&](IMediaSeeking* s) { return s->GetCurrentPosition(p); }); }
STDMETHODIMP FakeRenderer::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                             const GUID* sourceFormat) {
  return upstream([&](IMediaSeeking* s) { return s->ConvertTimeFormat(target, targetFormat, source, sourceFormat); });
}
// The caller's own pointers are handed over, so positions the upstream writes back, as with
// AM_SEEKING_ReturnTime, reach the caller directly.
STDMETHODIMP FakeRenderer::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  return upstream([&](IMediaSeeking* s) { return s->SetPositions(current, currentFlags, stop, stopFlags); });
}
STDMETHODIMP FakeRenderer::GetPositions(LONGLONG* c, LONGLONG* p) { return upstream([&](IMediaSeeking* s) { return s->GetPositions(c, p); }); }
STDMETHODIMP FakeRenderer::GetAvailable(LONGLONG* e, LONGLONG* l) { return upstream([&](IMediaSeeking* s) { return s->GetAvailable(e, l); }); }
// The rate is not stored here; GetRate asks the upstream again, so a rate it refused or changed
// shows up there.
STDMETHODIMP FakeRenderer::SetRate(double r) { return upstream([&](IMediaSeeking* s) { return s->SetRate(r); }); }
STDMETHODIMP FakeRenderer::GetRate(double* r) { return upstream([&](IMediaSeeking* s) { return s->GetRate(r); }); }
STDMETHODIMP FakeRenderer::GetPreroll(LONGLONG* p) { return upstream([&](IMediaSeeking* s) { return s->GetPreroll(p); }); }

}  // namespace va::test
