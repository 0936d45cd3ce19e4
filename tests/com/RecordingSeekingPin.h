// An upstream output pin with IMediaSeeking that records each seeking call
// (method name and every argument, pointers by address) and answers with
// the result the test chose.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "StubPin.h"

// StubPin supplies the pin side and this class the seeking side, where each method does no more
// than pass its name and arguments to record. A test sets result, lets the code under test make
// its calls and then compares calls with what it expected.
class RecordingSeekingPin final : public StubPin, public IMediaSeeking, public FakeUnknown {
 public:
  RecordingSeekingPin() : StubPin(PINDIR_OUTPUT) {}

  // Arguments stand in the order of the method's parameters, each widened to 64 bits so that
  // pointers, flags, times and rates fit one list.
  struct Call {
    std::string method;
    std::vector<std::uint64_t> arguments;
  };

  // Returned by each seeking method until the test changes it. Output parameters are not written
  // even on S_OK, so callers must set them beforehand if they read them.
  HRESULT result = S_OK;
  std::vector<Call> calls;

  // IUnknown of both interfaces.
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    // Both interfaces derive from IUnknown, so the casts pick one. IID_IUnknown gets the IPin side
    // whichever interface was asked, which keeps the object's identity a single pointer.
    return queryAs(riid, object,
                   {{&IID_IUnknown, static_cast<IPin*>(this)},
                    {&IID_IPin, static_cast<IPin*>(this)},
                    {&IID_IMediaSeeking, static_cast<IMediaSeeking*>(this)}});
  }
  STDMETHODIMP_(ULONG) AddRef() override { return addRef(); }
  STDMETHODIMP_(ULONG) Release() override { return release(); }

  STDMETHODIMP GetCapabilities(DWORD* p) override { return record("GetCapabilities", {at(p)}); }
  STDMETHODIMP CheckCapabilities(DWORD* p) override { return record("CheckCapabilities", {at(p)}); }
  STDMETHODIMP IsFormatSupported(const GUID* p) override { return record("IsFormatSupported", {at(p)}); }
  STDMETHODIMP QueryPreferredFormat(GUID* p) override { return record("QueryPreferredFormat", {at(p)}); }
  STDMETHODIMP GetTimeFormat(GUID* p) override { return record("GetTimeFormat", {at(p)}); }
  STDMETHODIMP IsUsingTimeFormat(const GUID* p) override { return record("IsUsingTimeFormat", {at(p)}); }
  STDMETHODIMP SetTimeFormat(const GUID* p) override { return record("SetTimeFormat", {at(p)}); }
  STDMETHODIMP GetDuration(LONGLONG* p) override { return record("GetDuration", {at(p)}); }
  STDMETHODIMP GetStopPosition(LONGLONG* p) override { return record("GetStopPosition", {at(p)}); }
  STDMETHODIMP GetCurrentPosition(LONGLONG* p) override { return record("GetCurrentPosition", {at(p)}); }
  STDMETHODIMP ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                 const GUID* sourceFormat) override {
    // A negative source time wraps around: -1 is recorded as 0xFFFFFFFFFFFFFFFF, so the expected
    // value needs the same conversion.
    return record("ConvertTimeFormat", {at(target), at(targetFormat), std::uint64_t(source), at(sourceFormat)});
  }
  STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) override {
    // Records where the positions are stored, not the positions themselves.
    return record("SetPositions", {at(current), currentFlags, at(stop), stopFlags});
  }
  STDMETHODIMP GetPositions(LONGLONG* current, LONGLONG* stop) override {
    return record("GetPositions", {at(current), at(stop)});
  }
  STDMETHODIMP GetAvailable(LONGLONG* earliest, LONGLONG* latest) override {
    return record("GetAvailable", {at(earliest), at(latest)});
  }
  STDMETHODIMP SetRate(double rate) override { return record("SetRate", {bitsOf(rate)}); }
  STDMETHODIMP GetRate(double* p) override { return record("GetRate", {at(p)}); }
  STDMETHODIMP GetPreroll(LONGLONG* p) override { return record("GetPreroll", {at(p)}); }

  // The pointer is not dereferenced, so null is fine and is recorded as 0 on the usual platforms.
  static std::uint64_t at(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
  static std::uint64_t bitsOf(double value) {
    std::uint64_t bits = 0;
    // Copies the bit pattern, so 1.0 becomes 0x3FF0000000000000. A numeric conversion would turn
    // 1.5 into 1 and lose the difference between rates.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  }

 private:
  // Appends before answering, so calls that return a failure are listed too, in the order they
  // came.
  HRESULT record(const char* method, std::vector<std::uint64_t> arguments) {
    calls.push_back({method, std::move(arguments)});
    return result;
  }
};
