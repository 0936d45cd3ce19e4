// The least upstream a graph can connect to the renderer: a filter with one
// output pin that connects in a given format and never delivers. It lives
// on the test's side and is never deleted by Release.
#pragma once

#include <atomic>
#include <string>

#include "platform.h"

#include "ComPtr.h"
#include "EnumPins.h"
#include "StubPin.h"

// The pin only stores a reference to its filter, so this declaration is enough until QueryPinInfo,
// which is defined after the filter is complete.
class FakeSource;

// Keeps the media type by pointer, so the caller's type must outlive the pin. The reference count
// is the pin's own, apart from the filter's.
class FakeSourcePin final : public StubPin {
 public:
  FakeSourcePin(FakeSource& owner, const AM_MEDIA_TYPE* type) : StubPin(PINDIR_OUTPUT), _owner(owner), _type(type) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPin) {
      *object = static_cast<IPin*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++_refs; }
  // Only counts: the pin is a member of its filter and goes with it, whatever the count says.
  STDMETHODIMP_(ULONG) Release() override { return --_refs; }

  // The type the caller proposes is ignored; the receiving pin is offered the pin's own type and
  // nothing else, so a refusal is final.
  STDMETHODIMP Connect(IPin* receivePin, const AM_MEDIA_TYPE*) override {
    if (!receivePin) return E_POINTER;
    if (_connected) return VFW_E_ALREADY_CONNECTED;
    if (HRESULT hr = receivePin->ReceiveConnection(this, _type); FAILED(hr)) return hr;
    // Stored only after the other pin accepted, so a refused connection leaves this pin free to
    // try again.
    _connected.reset(receivePin);
    return S_OK;
  }
  STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  // Clears this side only; the other pin needs a Disconnect of its own. A second call returns
  // S_FALSE.
  STDMETHODIMP Disconnect() override {
    if (!_connected) return S_FALSE;
    _connected.reset();
    return S_OK;
  }
  STDMETHODIMP ConnectedTo(IPin** pin) override {
    if (!pin) return E_POINTER;
    _connected.copyTo(pin);
    return _connected ? S_OK : VFW_E_NOT_CONNECTED;
  }
  STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  // End of stream, flushes and segments travel downstream into input pins, so a call of these on
  // an output pin is an error.
  STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
  STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
  STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }
  STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return E_UNEXPECTED; }

  // The count starts at 1, so a test that sees 1 again knows that the references taken were given
  // back.
  LONG refs() const { return _refs; }

 private:
  FakeSource& _owner;
  const AM_MEDIA_TYPE* _type;
  ComPtr<IPin> _connected;
  std::atomic<LONG> _refs{1};
};

// State changes take effect at once and no data ever flows. As Release never deletes, the owner
// must keep the object alive until the graph and the renderer have let go of it.
class FakeSource final : public IBaseFilter {
 public:
  explicit FakeSource(const AM_MEDIA_TYPE* type) : _pin(*this, type) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    // These four interfaces form one chain of inheritance, so the same pointer serves them all.
    if (riid == IID_IUnknown || riid == IID_IPersist || riid == IID_IMediaFilter || riid == IID_IBaseFilter) {
      *object = static_cast<IBaseFilter*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++_refs; }
  STDMETHODIMP_(ULONG) Release() override { return --_refs; }

  STDMETHODIMP GetClassID(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = GUID_NULL;
    return S_OK;
  }
  STDMETHODIMP Stop() override { return setState(State_Stopped); }
  STDMETHODIMP Pause() override { return setState(State_Paused); }
  STDMETHODIMP Run(REFERENCE_TIME) override { return setState(State_Running); }
  // The timeout is ignored because no state change is ever pending.
  STDMETHODIMP GetState(DWORD, FILTER_STATE* state) override {
    if (!state) return E_POINTER;
    *state = _state;
    return S_OK;
  }
  STDMETHODIMP SetSyncSource(IReferenceClock* clock) override {
    _clock.reset(clock);
    // Counts every call, also one that passes null or the same clock again.
    ++syncSourceCalls;
    return S_OK;
  }
  STDMETHODIMP GetSyncSource(IReferenceClock** clock) override { return _clock.copyTo(clock); }
  STDMETHODIMP EnumPins(IEnumPins** pins) override { return ::EnumPins::create(&_pin, pins); }
  // No name is ever found; tests reach the pin through pin() or EnumPins. The result is cleared so
  // that a caller does not release a stray pointer.
  STDMETHODIMP FindPin(LPCWSTR, IPin** pin) override {
    if (pin) *pin = nullptr;
    return VFW_E_NOT_FOUND;
  }
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override {
    if (!info) return E_POINTER;
    info->achName[0] = L'\0';
    info->pGraph = _graph;
    // The caller of QueryFilterInfo owns a reference to the graph and releases it; outside a
    // graph, pGraph is null.
    if (_graph) _graph->AddRef();
    return S_OK;
  }
  STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR) override {
    // Held without a reference, as COM filters do: the graph already holds the filter, and a
    // counted pointer back would keep both alive. Null arrives when the filter leaves the graph.
    _graph = graph;
    return S_OK;
  }
  STDMETHODIMP QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

  // Adds no reference, so the caller must not release the result.
  IPin* pin() { return &_pin; }
  // The clock the graph handed out last.
  IReferenceClock* clock() const { return _clock.get(); }
  int syncSourceCalls = 0;

 private:
  HRESULT setState(FILTER_STATE state) {
    _state = state;
    return S_OK;
  }

  FakeSourcePin _pin;
  std::atomic<LONG> _refs{1};
  FILTER_STATE _state = State_Stopped;
  IFilterGraph* _graph = nullptr;
  ComPtr<IReferenceClock> _clock;
};

// Defined here because turning the owner into an IBaseFilter pointer needs the complete class;
// inline lets several sources include the header.
inline STDMETHODIMP FakeSourcePin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = &_owner;
  // The caller releases pFilter, so it needs a reference of its own; without this, refs would drop
  // below the true number of holders.
  info->pFilter->AddRef();
  info->dir = PINDIR_OUTPUT;
  info->achName[0] = L'o';
  info->achName[1] = L'\0';
  return S_OK;
}
