// Stand-ins for the graph and the upstream pin that a renderer meets, each
// recording what the renderer did to it.
#pragma once

#include <atomic>
#include <initializer_list>
#include <utility>
#include <vector>

#include "platform.h"

// Counts its references; the fakes answer their interfaces through
// queryAs(). They live on the test's stack and are never deleted by Release.
class FakeUnknown {
 public:
  // A fake starts at 1, the test's own reference, so a count back at 1 means that the renderer has
  // returned all it took.
  LONG refs() const { return _refs; }

 protected:
  // Each table entry pairs an interface ID with a pointer the caller has already cast to that
  // interface. The cast has to happen there: with several bases each interface has its own address
  // inside the object, and a void pointer no longer tells which one is meant. An unlisted ID
  // stores null and leaves the count alone.
  HRESULT queryAs(REFIID riid, void** object, std::initializer_list<std::pair<const IID*, void*>> table) {
    if (!object) return E_POINTER;
    for (const auto& [iid, pointer] : table) {
      if (riid == *iid) {
        *object = pointer;
        // COM hands out a counted reference with each successful query, which the caller must
        // release.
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
  // Atomic, so that references taken and released on different threads are not miscounted.
  std::atomic<LONG> _refs{1};
};

struct Notification {
  LONG code;
  LONG_PTR parameter1;
  LONG_PTR parameter2;
};

// A graph that offers IMediaEventSink (unless told not to) and records
// every event.
class FakeGraph final : public IFilterGraph, public IMediaEventSink, public FakeUnknown {
 public:
  // With false, a query for the event sink fails, which stands for a graph that cannot take
  // events.
  explicit FakeGraph(bool offersEventSink = true) : _offersEventSink(offersEventSink) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    // When the sink is not offered, the query falls through to the second table, which does not
    // list it, and ends in E_NOINTERFACE.
    if (_offersEventSink && riid == IID_IMediaEventSink)
      return queryAs(riid, object, {{&IID_IMediaEventSink, static_cast<IMediaEventSink*>(this)}});
    // IUnknown is answered with the IFilterGraph base whichever interface was asked, because COM
    // compares objects by that pointer. A direct cast of this to IUnknown would be ambiguous
    // between the two bases.
    return queryAs(riid, object,
                   {{&IID_IUnknown, static_cast<IFilterGraph*>(this)}, {&IID_IFilterGraph, static_cast<IFilterGraph*>(this)}});
  }
  STDMETHODIMP_(ULONG) AddRef() override { return addRef(); }
  STDMETHODIMP_(ULONG) Release() override { return release(); }

  STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }

  STDMETHODIMP Notify(LONG code, LONG_PTR parameter1, LONG_PTR parameter2) override {
    // The vector has no lock, so a test should read the events only while no other thread can be
    // notifying.
    events.push_back({code, parameter1, parameter2});
    return S_OK;
  }

  std::vector<Notification> events;

 private:
  bool _offersEventSink;
};

// An upstream output pin that offers no seeking; it counts how often the
// renderer asked for it.
class FakeOutputPin final : public IPin, public FakeUnknown {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    // Counted before the answer. The table below has no entry for seeking, so the query is refused
    // and still shows up in the count.
    if (riid == IID_IMediaSeeking) ++seekingQueries;
    return queryAs(riid, object, {{&IID_IUnknown, static_cast<IPin*>(this)}, {&IID_IPin, static_cast<IPin*>(this)}});
  }
  STDMETHODIMP_(ULONG) AddRef() override { return addRef(); }
  STDMETHODIMP_(ULONG) Release() override { return release(); }

  STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP Disconnect() override { return E_NOTIMPL; }
  STDMETHODIMP ConnectedTo(IPin**) override { return E_NOTIMPL; }
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
  // The one pin method here that gives a real answer: DirectShow joins only pins of opposite
  // directions, so an input pin may ask for it while connecting.
  STDMETHODIMP QueryDirection(PIN_DIRECTION* direction) override {
    *direction = PINDIR_OUTPUT;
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

  int seekingQueries = 0;
};
