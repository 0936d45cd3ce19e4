// A small input pin that records everything a source does to it: the
// connection, the allocator, each sample's bytes and times, and the stream
// calls in order. Receive can be held (as a renderer whose ring is full
// holds it) until a flush or release() lets it go.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ComPtr.h"
#include "MediaType.h"
#include "StubPin.h"
#include "platform.h"

namespace va::test {

struct ReceivedSample {
  std::vector<BYTE> bytes;
  REFERENCE_TIME start = -1, stop = -1;
  bool discontinuity = false;
};

class FakeInputPin final : public StubPin, public IMemInputPin {
 public:
  FakeInputPin() : StubPin(PINDIR_INPUT) {}

  // What GetAllocatorRequirements answers and what ReceiveConnection returns.
  ALLOCATOR_PROPERTIES requirements{1, 65536, 1, 0};
  HRESULT connectionResult = S_OK;
  // Receive answers this after the first `acceptCount` samples.
  HRESULT laterReceiveResult = S_OK;
  std::size_t acceptCount = SIZE_MAX;

  void holdReceive(bool hold);
  // Waits until a Receive is being held, at most timeoutMs.
  bool waitForHeldReceive(unsigned timeoutMs = 20000);
  // Waits until the calls log holds `text` (e.g. "EndOfStream"), at most
  // timeoutMs. The default only guards against a hang: a passing case returns
  // in milliseconds, but a sanitizer build among a parallel run of
  // high-priority playback tests once took over 5 s to start streaming.
  bool waitFor(const std::string& text, unsigned timeoutMs = 20000);
  std::vector<std::string> calls() const;
  std::vector<ReceivedSample> samples() const;
  std::vector<BYTE> receivedBytes() const;
  void clear();
  CMediaType connectionType() const;
  ComPtr<IMemAllocator> allocator() const;
  LONG refs() const { return _refs.load(); }

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++_refs; }
  STDMETHODIMP_(ULONG) Release() override { return --_refs; }

  STDMETHODIMP Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }
  STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mediaType) override;
  STDMETHODIMP Disconnect() override;
  STDMETHODIMP ConnectedTo(IPin** pin) override { return _connector.copyTo(pin); }
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  STDMETHODIMP GetAllocator(IMemAllocator**) override { return VFW_E_NO_ALLOCATOR; }
  STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP ReceiveMultiple(IMediaSample**, LONG, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP ReceiveCanBlock() override { return S_OK; }

 private:
  void log(std::string call);

  std::atomic<LONG> _refs{1};
  mutable std::mutex _lock;
  std::condition_variable _changed;
  std::vector<std::string> _calls;
  std::vector<ReceivedSample> _samples;
  bool _hold = false;
  bool _holding = false;  // a Receive waits for the hold to end
  bool _flushing = false;
  ComPtr<IPin> _connector;
  ComPtr<IMemAllocator> _allocator;
  CMediaType _type;
};

}  // namespace va::test
