// A source filter that plays a file through one output pin: a RIFF/WAVE
// file's own bytes, or the frames any other reader hands out.
//
// Thread contract: any thread; state changes and seeks are serialised.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "ComPtr.h"
#include "Unknown.h"
#include "WaveOutputPin.h"
#include "WaveReader.h"
#include "platform.h"

namespace va::host {

// {B3E6F1A2-5C47-4D8E-9A1F-2E7C4B9D0A36}
inline constexpr GUID CLSID_VaWaveSource = {
    0xB3E6F1A2, 0x5C47, 0x4D8E, {0x9A, 0x1F, 0x2E, 0x7C, 0x4B, 0x9D, 0x0A, 0x36}};

class WaveSourceFilter final : public CUnknown, public IBaseFilter, public IAMFilterMiscFlags {
 public:
  // Opens the file; on a fault the result says what is wrong and no filter
  // is made.
  static WaveParse create(const std::string& path, ComPtr<IBaseFilter>& filter);
  // A filter over a reader that is open already; E_OUTOFMEMORY or S_OK.
  static HRESULT createFrom(std::unique_ptr<FrameReader> reader, const CLSID& clsid, ComPtr<IBaseFilter>& filter);

  DECLARE_IUNKNOWN
  HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP GetClassID(CLSID* clsid) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  STDMETHODIMP GetState(DWORD timeout, FILTER_STATE* state) override;
  STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;
  STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;
  STDMETHODIMP EnumPins(IEnumPins** pins) override;
  STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
  STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  STDMETHODIMP QueryVendorInfo(LPWSTR* info) override;
  STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_SOURCE; }

  WaveSourceFilter(std::unique_ptr<FrameReader> reader, const CLSID& clsid);
  ~WaveSourceFilter() override;

  // For the pin, with the lock held.
  bool isStopped();
  std::mutex& lock() { return _lock; }
  IBaseFilter* baseFilter() { return this; }
  // Sends an event to the graph's IMediaEventSink, if there is one.
  void notify(LONG code, LONG_PTR parameter1, LONG_PTR parameter2);

 private:
  std::mutex _lock;  // guards the state, the clock and the name
  FILTER_STATE _state = State_Stopped;
  ComPtr<IReferenceClock> _clock;
  std::wstring _name;
  // Not counted: the graph holds the filter, not the other way round. Read by
  // the streaming thread without the lock.
  std::atomic<IFilterGraph*> _graph{nullptr};
  const CLSID _clsid;
  std::unique_ptr<FrameReader> _reader;  // before the pin, which streams from it
  WaveOutputPin _pin;
};

}  // namespace va::host
