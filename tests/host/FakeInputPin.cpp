/*
 * Stands in for a renderer's input and writes down what a source does, so that a test on another
 * thread can wait for it and inspect it. The pin's calls change the state and log their names
 * under one mutex, and one condition variable wakes both the test's waits and a held Receive. Log
 * entries and samples pile up until clear.
 */
#include "FakeInputPin.h"

#include <chrono>
#include <sstream>

namespace va::test {

// The caller already holds _lock; the mutex is not recursive, so locking again here would
// deadlock.
void FakeInputPin::log(std::string call) {
  _calls.push_back(std::move(call));
  _changed.notify_all();
}

void FakeInputPin::holdReceive(bool hold) {
  std::lock_guard lock(_lock);
  _hold = hold;
  _changed.notify_all();
}

bool FakeInputPin::waitForHeldReceive(unsigned timeoutMs) {
  std::unique_lock lock(_lock);
  return _changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return _holding; });
}

// Compares whole entries, so a segment needs its full text, such as "NewSegment 0 10000000 1". An
// entry logged before the call counts too; call clear first to wait for a new one.
bool FakeInputPin::waitFor(const std::string& text, unsigned timeoutMs) {
  std::unique_lock lock(_lock);
  return _changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    for (const auto& call : _calls)
      if (call == text) return true;
    return false;
  });
}

std::vector<std::string> FakeInputPin::calls() const {
  std::lock_guard lock(_lock);
  return _calls;
}

std::vector<ReceivedSample> FakeInputPin::samples() const {
  std::lock_guard lock(_lock);
  return _samples;
}

std::vector<BYTE> FakeInputPin::receivedBytes() const {
  std::lock_guard lock(_lock);
  std::vector<BYTE> all;
  for (const auto& s : _samples) all.insert(all.end(), s.bytes.begin(), s.bytes.end());
  return all;
}

void FakeInputPin::clear() {
  std::lock_guard lock(_lock);
  _calls.clear();
  _samples.clear();
}

CMediaType FakeInputPin::connectionType() const {
  std::lock_guard lock(_lock);
  return _type;
}

ComPtr<IMemAllocator> FakeInputPin::allocator() const {
  std::lock_guard lock(_lock);
  return _allocator;
}

// Both bases derive from IUnknown, so one of them has to answer for it each time: COM compares
// objects by that pointer.
STDMETHODIMP FakeInputPin::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IPin) {
    *object = static_cast<IPin*>(this);
  } else if (riid == IID_IMemInputPin) {
    *object = static_cast<IMemInputPin*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP FakeInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mediaType) {
  if (!connector || !mediaType) return E_POINTER;
  std::lock_guard lock(_lock);
  log("ReceiveConnection");
  // A refused attempt is in the log, but connector and type stay as they were.
  if (FAILED(connectionResult)) return connectionResult;
  _connector.reset(connector);
  _type = *mediaType;
  return S_OK;
}

STDMETHODIMP FakeInputPin::Disconnect() {
  // The media type is kept, so connectionType still answers after a disconnection.
  std::lock_guard lock(_lock);
  log("Disconnect");
  _connector.reset();
  _allocator.reset();
  return S_OK;
}

STDMETHODIMP FakeInputPin::EndOfStream() {
  std::lock_guard lock(_lock);
  log("EndOfStream");
  return S_OK;
}

STDMETHODIMP FakeInputPin::BeginFlush() {
  std::lock_guard lock(_lock);
  _flushing = true;
  log("BeginFlush");
  return S_OK;
}

STDMETHODIMP FakeInputPin::EndFlush() {
  std::lock_guard lock(_lock);
  _flushing = false;
  log("EndFlush");
  return S_OK;
}

STDMETHODIMP FakeInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  std::lock_guard lock(_lock);
  std::ostringstream text;
  text << "NewSegment " << start << " " << stop << " " << rate;
  log(text.str());
  return S_OK;
}

STDMETHODIMP FakeInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL) {
  if (!allocator) return E_POINTER;
  std::lock_guard lock(_lock);
  _allocator.reset(allocator);
  return S_OK;
}

STDMETHODIMP FakeInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) {
  if (!properties) return E_POINTER;
  *properties = requirements;
  return S_OK;
}

STDMETHODIMP FakeInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  std::unique_lock lock(_lock);
  // Set under the same lock that the wait gives up, so a test that sees _holding knows this call
  // has passed its entry. During a flush nothing is held.
  _holding = _hold && !_flushing;
  _changed.notify_all();
  _changed.wait(lock, [&] { return !_hold || _flushing; });
  _holding = false;
  if (_flushing) return S_FALSE;
  // With acceptCount 2, the third sample gets laterReceiveResult and is neither stored nor logged.
  // clear empties _samples and so starts the count again.
  if (_samples.size() >= acceptCount) return laterReceiveResult;
  ReceivedSample got;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  got.bytes.assign(data, data + sample->GetActualDataLength());
  sample->GetTime(&got.start, &got.stop);
  got.discontinuity = sample->IsDiscontinuity() == S_OK;
  _samples.push_back(std::move(got));
  log("Receive");
  return S_OK;
}

}  // namespace va::test
