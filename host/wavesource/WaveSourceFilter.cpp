/*
 * Builds a source filter around a frame reader and turns the graph's state changes into starting
 * and stopping the pin's streaming thread. create opens a wave file and passes its reader to
 * createFrom, which also takes other open readers and prepares the pin before the caller gets the
 * filter. Pause or Run then starts the thread when a connected filter leaves the stopped state,
 * and Stop joins it. These run under _lock, while notify, which the streaming thread calls, does
 * without it and reads the atomic graph pointer.
 */
#include "WaveSourceFilter.h"

#include <algorithm>
#include <cwchar>

#include "ComObject.h"
#include "Enumerators.h"

namespace va::host {

// The pin is built from *_reader, which relies on _reader being declared, and so initialised,
// before _pin. The reader must not be null; createFrom checks that.
WaveSourceFilter::WaveSourceFilter(std::unique_ptr<FrameReader> reader, const CLSID& clsid)
    : CUnknown(nullptr), _clsid(clsid), _reader(std::move(reader)), _pin(*this, *_reader) {}

WaveSourceFilter::~WaveSourceFilter() {
  std::lock_guard lock(_lock);
  // The thread uses the pin and the reader, so it must have ended before they are destroyed.
  _pin.stopStreaming();
}

WaveParse WaveSourceFilter::create(const std::string& path, ComPtr<IBaseFilter>& filter) {
  filter.reset();
  auto reader = std::make_unique<WaveReader>();
  WaveParse parse = reader->open(path);
  if (!parse) return parse;
  if (FAILED(createFrom(std::move(reader), CLSID_VaWaveSource, filter))) {
    parse.fault = WaveFault::CannotOpen;
    parse.detail = "there is not enough memory";
  }
  return parse;
}

HRESULT WaveSourceFilter::createFrom(std::unique_ptr<FrameReader> reader, const CLSID& clsid,
                                     ComPtr<IBaseFilter>& filter) {
  filter.reset();
  if (!reader) return E_POINTER;
  ComPtr<IBaseFilter> made = makeComObject<WaveSourceFilter, IBaseFilter>(std::move(reader), clsid);
  if (!made) return E_OUTOFMEMORY;
  static_cast<WaveSourceFilter*>(made.get())->_pin.fileOpened();
  filter = std::move(made);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE WaveSourceFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  if (riid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), ppv);
  if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
  if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
  if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP WaveSourceFilter::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = _clsid;
  return S_OK;
}

STDMETHODIMP WaveSourceFilter::Stop() {
  std::lock_guard lock(_lock);
  _pin.stopStreaming();
  _state = State_Stopped;
  return S_OK;
}

STDMETHODIMP WaveSourceFilter::Pause() {
  std::lock_guard lock(_lock);
  if (_state == State_Stopped && _pin.isConnected()) {
    const HRESULT hr = _pin.startStreaming();
    // _state is still stopped here, so a later Pause or Run tries the start again.
    if (FAILED(hr)) return hr;
  }
  _state = State_Paused;
  return S_OK;
}

// The start time is not used: streamMain stamps samples relative to their segment's start.
STDMETHODIMP WaveSourceFilter::Run(REFERENCE_TIME) {
  std::lock_guard lock(_lock);
  if (_state == State_Stopped && _pin.isConnected()) {
    const HRESULT hr = _pin.startStreaming();
    if (FAILED(hr)) return hr;
  }
  _state = State_Running;
  return S_OK;
}

// The timeout is not used, since a state change is complete by the time it releases the lock.
STDMETHODIMP WaveSourceFilter::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  std::lock_guard lock(_lock);
  *state = _state;
  return S_OK;
}

STDMETHODIMP WaveSourceFilter::SetSyncSource(IReferenceClock* clock) {
  std::lock_guard lock(_lock);
  _clock.reset(clock);
  return S_OK;
}

STDMETHODIMP WaveSourceFilter::GetSyncSource(IReferenceClock** clock) {
  std::lock_guard lock(_lock);
  return _clock.copyTo(clock);
}

STDMETHODIMP WaveSourceFilter::EnumPins(IEnumPins** pins) {
  return EnumOnePin::create(static_cast<IPin*>(&_pin), pins);
}

STDMETHODIMP WaveSourceFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (!id || !pin) return E_POINTER;
  if (std::wcscmp(id, WaveOutputPin::kName) != 0) {
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
  }
  *pin = &_pin;
  _pin.AddRef();
  return S_OK;
}

STDMETHODIMP WaveSourceFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  std::lock_guard lock(_lock);
  // Leaves room for the terminator: MAX_FILTER_NAME is 128, so a longer name is cut to 127
  // characters.
  const std::size_t length = std::min<std::size_t>(_name.size(), MAX_FILTER_NAME - 1);
  std::wmemcpy(info->achName, _name.data(), length);
  info->achName[length] = L'\0';
  info->pGraph = _graph.load();
  // The caller gets its own reference to the graph and has to release it.
  if (info->pGraph) info->pGraph->AddRef();
  return S_OK;
}

STDMETHODIMP WaveSourceFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  std::lock_guard lock(_lock);
  // The graph passes null when the filter leaves it, and notify then drops its events. A null name
  // keeps the old one.
  _graph = graph;
  if (name) _name = name;
  return S_OK;
}

STDMETHODIMP WaveSourceFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

bool WaveSourceFilter::isStopped() { return _state == State_Stopped; }

// Must not take _lock: Stop holds it while joining the very thread that may be in here.
void WaveSourceFilter::notify(LONG code, LONG_PTR parameter1, LONG_PTR parameter2) {
  IFilterGraph* graph = _graph.load();
  if (!graph) return;
  ComPtr<IMediaEventSink> sink;
  if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, sink.putVoid())) && sink)
    sink->Notify(code, parameter1, parameter2);
}

}  // namespace va::host
