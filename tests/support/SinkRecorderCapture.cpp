// Windows under Wine: DirectSoundCapture8 on the default capture device, which
// winepulse maps to the server's default source, the sink's monitor
// (tools/pulse-env). A looping capture buffer of two seconds is drained by a
// thread every 5 ms.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <mmreg.h>
#include <dsound.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "RecorderEngine.h"
#include "WaveTypes.h"

namespace va::test {

namespace {

constexpr DWORD kFrameBytes = SinkRecorder::kChannels * sizeof(float);
constexpr DWORD kBufferBytes = SinkRecorder::kRate * kFrameBytes * 2;

std::string hresultText(const char* what, HRESULT hr) {
  char text[160];
  std::snprintf(text, sizeof text, "%s failed with 0x%08lX", what, static_cast<unsigned long>(hr));
  return text;
}

template <class T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

class CaptureEngine final : public SinkRecorder::Engine {
 public:
  CaptureEngine(IDirectSoundCapture8* device, IDirectSoundCaptureBuffer* buffer, bool uninitialize,
                DWORD startCursor)
      : _device(device),
        _buffer(buffer),
        _uninitialize(uninitialize),
        _readOffset(startCursor),
        _thread([this] { run(); }) {}

  ~CaptureEngine() override {
    stopThread();
    if (_buffer) _buffer->Stop();
    release(_buffer);
    release(_device);
    if (_uninitialize) CoUninitialize();
  }

  Wave finish() override {
    stopThread();
    if (_error.empty()) {
      // What the device captured up to the stop is still in the ring.
      drain();
      const HRESULT hr = _buffer->Stop();
      if (FAILED(hr) && _error.empty()) _error = hresultText("IDirectSoundCaptureBuffer::Stop", hr);
    }
    if (!_error.empty()) throw std::runtime_error(_error);
    return Wave{SinkRecorder::kRate, SinkRecorder::kChannels, std::move(_samples)};
  }

 private:
  void stopThread() {
    _stop = true;
    if (_thread.joinable()) _thread.join();
  }

  void run() {
    while (!_stop && _error.empty()) {
      drain();
      Sleep(5);
    }
  }

  // Copies [_readOffset, read cursor) out of the ring.
  void drain() {
    DWORD readCursor = 0;
    HRESULT hr = _buffer->GetCurrentPosition(nullptr, &readCursor);
    if (FAILED(hr)) {
      _error = hresultText("IDirectSoundCaptureBuffer::GetCurrentPosition", hr);
      return;
    }
    readCursor -= readCursor % kFrameBytes;
    const DWORD bytes = (readCursor + kBufferBytes - _readOffset) % kBufferBytes;
    if (bytes == 0) return;
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    hr = _buffer->Lock(_readOffset, bytes, &p1, &n1, &p2, &n2, 0);
    if (FAILED(hr)) {
      _error = hresultText("IDirectSoundCaptureBuffer::Lock", hr);
      return;
    }
    append(p1, n1);
    append(p2, n2);
    _buffer->Unlock(p1, n1, p2, n2);
    _readOffset = (_readOffset + bytes) % kBufferBytes;
  }

  void append(const void* data, DWORD bytes) {
    if (!data || bytes == 0) return;
    const std::size_t old = _samples.size();
    _samples.resize(old + bytes / sizeof(float));
    std::memcpy(_samples.data() + old, data, bytes);
  }

  IDirectSoundCapture8* _device;
  IDirectSoundCaptureBuffer* _buffer;
  bool _uninitialize;
  DWORD _readOffset;
  std::atomic<bool> _stop{false};
  // Written by the thread, read by finish() after the join.
  std::vector<float> _samples;
  std::string _error;
  std::thread _thread;
};

// A capture stream of winepulse now and then never starts: its cursor stays
// at 0 however long one waits (seen about once in fifteen programs). Audio
// that does flow arrives within tens of milliseconds, so a capture that has
// delivered nothing after a second is closed and opened afresh.
constexpr int kCaptureStartMs = 1000;
constexpr int kCaptureOpenings = 4;

HRESULT waitForFirstCapture(IDirectSoundCaptureBuffer* buffer, DWORD& cursor) {
  for (int waited = 0; waited < kCaptureStartMs; waited += 2) {
    const HRESULT hr = buffer->GetCurrentPosition(nullptr, &cursor);
    if (FAILED(hr)) return hr;
    if (cursor != 0) {
      cursor -= cursor % kFrameBytes;
      return S_OK;
    }
    Sleep(2);
  }
  return E_PENDING;
}

// One opening of the default capture device: the device and a started
// buffer whose audio flows, or the failing call's text.
struct Capture {
  IDirectSoundCapture8* device = nullptr;
  IDirectSoundCaptureBuffer* buffer = nullptr;
  DWORD startCursor = 0;
  std::string failure;

  void close() {
    if (buffer) buffer->Stop();
    release(buffer);
    release(device);
  }
};

Capture openCapture() {
  Capture capture;
  HRESULT hr = DirectSoundCaptureCreate8(&DSDEVID_DefaultCapture, &capture.device, nullptr);
  if (FAILED(hr)) {
    capture.failure = hresultText("DirectSoundCaptureCreate8", hr);
    return capture;
  }
  WAVEFORMATEX format = waveFormat(WAVE_FORMAT_IEEE_FLOAT, SinkRecorder::kChannels, SinkRecorder::kRate, 32);
  DSCBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwBufferBytes = kBufferBytes;
  desc.lpwfxFormat = &format;
  hr = capture.device->CreateCaptureBuffer(&desc, &capture.buffer, nullptr);
  if (FAILED(hr)) {
    capture.failure = hresultText("IDirectSoundCapture8::CreateCaptureBuffer", hr);
  } else if (FAILED(hr = capture.buffer->Start(DSCBSTART_LOOPING))) {
    capture.failure = hresultText("IDirectSoundCaptureBuffer::Start", hr);
  } else if (FAILED(hr = waitForFirstCapture(capture.buffer, capture.startCursor))) {
    capture.failure = hr == E_PENDING ? "the capture device delivered no audio within a second"
                                      : hresultText("IDirectSoundCaptureBuffer::GetCurrentPosition", hr);
  }
  if (!capture.failure.empty()) capture.close();
  return capture;
}

}  // namespace

std::unique_ptr<SinkRecorder::Engine> startRecorderEngine(std::string& error) {
  // Balanced only when this call initialised COM on the thread.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  const bool uninitialize = SUCCEEDED(init);
  Capture capture;
  for (int opening = 1; opening <= kCaptureOpenings; ++opening) {
    capture = openCapture();
    if (capture.failure.empty())
      return std::make_unique<CaptureEngine>(capture.device, capture.buffer, uninitialize, capture.startCursor);
    std::fprintf(stderr, "[ recorder ] opening %d of the capture device: %s\n", opening, capture.failure.c_str());
  }
  error = capture.failure + " (is the private sound server running? see tests/support/README.md)";
  if (uninitialize) CoUninitialize();
  return nullptr;
}

}  // namespace va::test
