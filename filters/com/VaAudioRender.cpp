// Creation, identity and destruction of the renderer object.
#include "VaAudioRender.h"

#include <memory>
#include <new>

#include "JoinedGraphs.h"
#include "config.h"

CUnknown* WINAPI VaAudioRender::CreateInstance(LPUNKNOWN, HRESULT* result) {
  HRESULT ignored = S_OK;
  HRESULT& hr = result ? *result : ignored;
  try {
    loadParameterFileOnce();
    std::unique_ptr<VaAudioRender> renderer(new VaAudioRender());
    hr = renderer->initSound();
    if (FAILED(hr)) return nullptr;
    return renderer.release();
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  } catch (...) {
    hr = E_FAIL;
  }
  return nullptr;
}

VaAudioRender::VaAudioRender() : CUnknown(nullptr) {
  char path[1024];
  const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  path[length < sizeof path ? length : sizeof path - 1] = '\0';
  _log << "Exec file name: " << path << std::endl;
  if (!parameters::wave._value.empty()) _waveFile.open(parameters::wave._value);
}

VaAudioRender::~VaAudioRender() {
  // A last Release while paused or running would leave the clock thread
  // holding _clockLock forever and the sound-buffer thread on a freed object:
  // stop first, as the graph would have.
  if (!isStopped()) Stop();
  {
    std::lock_guard clock(_clockLock);
    std::lock_guard filter(_filterLock);
    _threadEvent.close();
    _clockScheduler.closeEvents();
    _ring.closeEvents();
    // A graph that drops the renderer without JoinFilterGraph(null) must not
    // keep refusing renderers: its address may come back for a new graph.
    if (_graph) joinedGraphs::remove(_graph);
    _graph = nullptr;
  }
  _ring.releaseDevice();
  _upstreamSeeking.reset();
  _connectedPin.reset();
  // _mediaType, the locks and the lists go with the members; the log closes
  // with the RenderStatus base, last.
}

HRESULT VaAudioRender::initSound() {
  std::lock_guard receive(_receiveLock);
  std::lock_guard filter(_filterLock);
  if (HRESULT hr = _ring.initSound(); FAILED(hr)) return hr;
  return _threadEvent.create() && _clockScheduler.createEvents() ? S_OK : E_FAIL;
}

STDMETHODIMP VaAudioRender::NonDelegatingQueryInterface(REFIID riid, void** object) {
  std::lock_guard filter(_filterLock);
  if (!object) return E_POINTER;
  IUnknown* found = nullptr;
  if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist) {
    found = static_cast<IBaseFilter*>(this);
  } else if (riid == IID_IPin) {
    found = static_cast<IPin*>(this);
  } else if (riid == IID_IMemInputPin) {
    found = static_cast<IMemInputPin*>(this);
  } else if (riid == IID_IReferenceClock) {
    found = static_cast<IReferenceClock*>(this);
  } else if (riid == IID_IMediaSeeking) {
    found = static_cast<IMediaSeeking*>(this);
  } else if (riid == IID_ISpecifyPropertyPages) {
    found = static_cast<ISpecifyPropertyPages*>(this);
  } else if (riid == IID_IBasicAudio) {
    found = static_cast<IBasicAudio*>(this);
  } else if (riid == IID_IAMFilterMiscFlags) {
    found = static_cast<IAMFilterMiscFlags*>(this);
  } else if (riid == IID_IRenderWhenPaused) {
    found = static_cast<IRenderWhenPaused*>(this);
  } else if (riid == IID_IAMAudioRendererStats) {
    found = static_cast<IAMAudioRendererStats*>(this);
  } else {
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }
  return GetInterface(found, object);
}
