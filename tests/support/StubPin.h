// The pin every fake pin of the tests builds on, and the reference count of
// fakes that live on the test's side.
#pragma once

#include <atomic>
#include <initializer_list>
#include <utility>

#include "platform.h"

// Counts its references; the fakes answer their interfaces through
// queryAs(). They live on the test's stack and are never deleted by Release.
class FakeUnknown {
 public:
  LONG refs() const { return _refs; }

 protected:
  HRESULT queryAs(REFIID riid, void** object, std::initializer_list<std::pair<const IID*, void*>> table) {
    if (!object) return E_POINTER;
    for (const auto& [iid, pointer] : table) {
      if (riid == *iid) {
        *object = pointer;
        ++_refs;
        return S_OK;
      }
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG addRef() { return ++_refs; }
  ULONG release() { return --_refs; }

 private:
  std::atomic<LONG> _refs{1};
};

// An IPin of one direction whose every other method answers E_NOTIMPL: a
// fake overrides what its tests look at. IUnknown is the fake's own, since
// most fakes offer more than one interface.
class StubPin : public IPin {
 public:
  explicit StubPin(PIN_DIRECTION direction) : _direction(direction) {}

  STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP Disconnect() override { return E_NOTIMPL; }
  STDMETHODIMP ConnectedTo(IPin**) override { return E_NOTIMPL; }
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryDirection(PIN_DIRECTION* direction) override {
    if (!direction) return E_POINTER;
    *direction = _direction;
    return S_OK;
  }
  STDMETHODIMP QueryId(LPWSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
  STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP EndOfStream() override { return E_NOTIMPL; }
  STDMETHODIMP BeginFlush() override { return E_NOTIMPL; }
  STDMETHODIMP EndFlush() override { return E_NOTIMPL; }
  STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return E_NOTIMPL; }

 private:
  PIN_DIRECTION _direction;
};

// An upstream output pin that offers no seeking; it counts how often the
// renderer asked for it.
class FakeOutputPin final : public StubPin, public FakeUnknown {
 public:
  FakeOutputPin() : StubPin(PINDIR_OUTPUT) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IMediaSeeking) ++seekingQueries;
    return queryAs(riid, object, {{&IID_IUnknown, static_cast<IPin*>(this)}, {&IID_IPin, static_cast<IPin*>(this)}});
  }
  STDMETHODIMP_(ULONG) AddRef() override { return addRef(); }
  STDMETHODIMP_(ULONG) Release() override { return release(); }

  int seekingQueries = 0;
};
