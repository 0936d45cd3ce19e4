/*
 * Plays the two partners a renderer needs: a pin that connects and feeds it, and a graph that
 * collects its events. The pin offers itself to the input pin, then holds that pin and its
 * IMemInputPin until disconnect(), and samples go through the latter. The graph appends each
 * notification to a list under a mutex and wakes the waiting threads, while the query methods read
 * the same list under the same mutex. Neither object deletes itself when its count falls.
 */
#include "TestUpstream.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace va::test {

HRESULT TestOutputPin::connectTo(IPin* input, const AM_MEDIA_TYPE* mediaType) {
  if (!input) return E_POINTER;
  if (HRESULT hr = input->ReceiveConnection(this, mediaType); FAILED(hr)) return hr;
  // Held only once the pin has accepted. If the IMemInputPin query below fails, this reference
  // stays, so disconnect() is still needed to undo the connection.
  _input.reset(input);
  ComPtr<IMemInputPin> memInput;
  if (HRESULT hr = _input.queryInterface(IID_IMemInputPin, memInput); FAILED(hr)) return hr;
  _memInput = memInput;
  return S_OK;
}

void TestOutputPin::disconnect() {
  // The pin is told first, while the reference still keeps it alive. Without a connection this
  // does nothing.
  if (_input) _input->Disconnect();
  _memInput.reset();
  _input.reset();
}

STDMETHODIMP TestOutputPin::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IPin) {
    *object = static_cast<IPin*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP TestOutputPin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  // No owning filter, so the caller has no filter reference to release.
  info->pFilter = nullptr;
  info->dir = PINDIR_OUTPUT;
  const wchar_t name[] = L"test output";
  std::memcpy(info->achName, name, sizeof name);
  return S_OK;
}

STDMETHODIMP TestGraph::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IFilterGraph) {
    *object = static_cast<IFilterGraph*>(this);
  } else if (riid == IID_IMediaEventSink && _offersEventSink) {
    *object = static_cast<IMediaEventSink*>(this);
  } else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

STDMETHODIMP TestGraph::Notify(LONG code, LONG_PTR parameter1, LONG_PTR parameter2) {
  // Read before taking the lock, so that waiting for the mutex does not make the event look later.
  const DWORD timer = timeGetTime();
  {
    std::lock_guard lock(_mutex);
    _events.push_back({code, parameter1, parameter2, timer});
  }
  // Sent after the lock is released, so a woken thread does not run straight into a held mutex.
  _arrived.notify_all();
  return S_OK;
}

std::vector<RecordedEvent> TestGraph::events() const {
  std::lock_guard lock(_mutex);
  return _events;
}

std::optional<RecordedEvent> TestGraph::waitFor(LONG code, DWORD timeoutMs) const {
  std::unique_lock lock(_mutex);
  std::optional<RecordedEvent> found;
  // The condition is tested before any waiting, so an event already in the list returns at once;
  // call clear() first to wait for a new one. On a timeout the result stays empty.
  _arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    for (const auto& e : _events)
      if (e.code == code) {
        found = e;
        return true;
      }
    return false;
  });
  return found;
}

std::size_t TestGraph::count(LONG code) const {
  std::lock_guard lock(_mutex);
  std::size_t n = 0;
  for (const auto& e : _events) n += e.code == code;
  return n;
}

void TestGraph::clear() {
  std::lock_guard lock(_mutex);
  _events.clear();
}

std::vector<BYTE> pcmPattern(std::size_t frames, std::size_t firstFrame, WORD channels) {
  std::vector<BYTE> bytes(frames * channels * 2);
  for (std::size_t f = 0; f < frames; ++f) {
    const std::size_t n = firstFrame + f;
    for (WORD c = 0; c < channels; ++c) {
      // A tone for the ear and the correlation, plus a frame counter in the
      // low bits so every frame is distinct.
      const double tone = std::sin(2.0 * 3.14159265358979 * 441.0 * static_cast<double>(n) / 44100.0 + c);
      auto value = static_cast<std::int16_t>(std::lround(tone * 12000.0));
      // Replaces the low byte with the counter: frame 300 of channel 1 gives (300 + 97) & 0xFF =
      // 141. The tone repeats every 100 frames and the counter every 256, so the two line up again
      // only after 6400.
      value = static_cast<std::int16_t>((value & ~0xFF) | ((n + c * 97) & 0xFF));
      std::memcpy(&bytes[(f * channels + c) * 2], &value, 2);
    }
  }
  return bytes;
}

}  // namespace va::test
