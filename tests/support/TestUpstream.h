// The upstream side of a renderer under test: an output pin that connects to
// the renderer's input pin and delivers samples from whatever thread the test
// calls it on, and a graph whose IMediaEventSink records each event with the
// millisecond timer value at which it arrived.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "ComPtr.h"
#include "StubPin.h"
#include "TestSample.h"
#include "WaveTypes.h"
#include "platform.h"

namespace va::test {

// Counts references but is owned by the test (stack or member).
class TestOutputPin final : public StubPin {
 public:
  TestOutputPin() : StubPin(PINDIR_OUTPUT) {}
  TestOutputPin(const TestOutputPin&) = delete;
  TestOutputPin& operator=(const TestOutputPin&) = delete;

  // ReceiveConnection on the renderer's pin; keeps its IMemInputPin.
  HRESULT connectTo(IPin* input, const AM_MEDIA_TYPE* mediaType);
  void disconnect();
  IPin* input() const { return _input.get(); }
  IMemInputPin* memInput() const { return _memInput.get(); }

  // Stream calls into the renderer.
  HRESULT deliver(IMediaSample* sample) { return _memInput->Receive(sample); }
  HRESULT deliver(const ComPtr<IMediaSample>& sample) { return deliver(sample.get()); }
  HRESULT endOfStream() { return _input->EndOfStream(); }

  LONG refs() const { return _refs.load(); }

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++_refs; }
  STDMETHODIMP_(ULONG) Release() override { return --_refs; }

  STDMETHODIMP ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  STDMETHODIMP Disconnect() override { return S_OK; }
  STDMETHODIMP ConnectedTo(IPin** pin) override { return _input.copyTo(pin); }
  STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
  STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
  STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }
  STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return E_UNEXPECTED; }

 private:
  std::atomic<LONG> _refs{1};
  ComPtr<IPin> _input;
  ComPtr<IMemInputPin> _memInput;
};

struct RecordedEvent {
  LONG code = 0;
  LONG_PTR parameter1 = 0;
  LONG_PTR parameter2 = 0;
  DWORD timer = 0;  // timeGetTime() when Notify was called
};

// A graph that offers IMediaEventSink (unless told not to) and records every
// event; Notify may come from any thread.
class TestGraph final : public IFilterGraph, public IMediaEventSink {
 public:
  explicit TestGraph(bool offersEventSink = true) : _offersEventSink(offersEventSink) {}
  TestGraph(const TestGraph&) = delete;
  TestGraph& operator=(const TestGraph&) = delete;

  std::vector<RecordedEvent> events() const;
  // The first event with this code, waiting at most timeoutMs for it.
  std::optional<RecordedEvent> waitFor(LONG code, DWORD timeoutMs) const;
  std::size_t count(LONG code) const;
  void clear();
  LONG refs() const { return _refs.load(); }

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++_refs; }
  STDMETHODIMP_(ULONG) Release() override { return --_refs; }

  STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }

  STDMETHODIMP Notify(LONG code, LONG_PTR parameter1, LONG_PTR parameter2) override;

 private:
  const bool _offersEventSink;
  std::atomic<LONG> _refs{1};
  mutable std::mutex _mutex;
  mutable std::condition_variable _arrived;
  std::vector<RecordedEvent> _events;
};

// Distinct 16-bit stereo content: every frame differs from its neighbours, so
// a lost, repeated or shifted byte shows. `firstFrame` continues a stream.
std::vector<BYTE> pcmPattern(std::size_t frames, std::size_t firstFrame = 0, WORD channels = 2);

// REFERENCE_TIME of a byte offset in a stream of `bytesPerSec`.
inline REFERENCE_TIME bytesToTime(std::uint64_t bytes, DWORD bytesPerSec) {
  return static_cast<REFERENCE_TIME>(bytes * 10000000ull / bytesPerSec);
}

}  // namespace va::test
