// Creation, identity and destruction of the renderer object.
#include "VaAudioRender.h"

#include <memory>
#include <new>

#include "JoinedGraphs.h"
#include "Parameters.h"

CUnknown* WINAPI VaAudioRender::CreateInstance(LPUNKNOWN outer, HRESULT* result) {
  HRESULT ignored = S_OK;
  HRESULT& hr = result ? *result : ignored;
  // The renderer is never aggregated: handed to an outer object, its
  // IUnknown would not be the outer's, and COM identity would break for it.
  if (outer) {
    hr = CLASS_E_NOAGGREGATION;
    return nullptr;
  }
  try {
    loadParameterFileOnce();
    std::unique_ptr<VaAudioRender> renderer(new VaAudioRender());
    hr = renderer->_engine.initSound();
    if (FAILED(hr)) return nullptr;
    return renderer.release();
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  } catch (...) {
    hr = E_FAIL;
  }
  return nullptr;
}

VaAudioRender::VaAudioRender() : CUnknown(nullptr), _engine(engineServices()) {}

RenderEngine::Services VaAudioRender::engineServices() {
  RenderEngine::Services services;
  services.logPath = parameters::logFile._value;
  services.notify = [this](LONG code, LONG_PTR parameter1, LONG_PTR parameter2) {
    return notifyEvent(code, parameter1, parameter2);
  };
  // The signal-processing module is looked for beside the loaded renderer
  // module.
  services.modulePaths = rendererSignalModulePaths;
  services.wavePath = parameters::wave._value;
  services.filter = filterInterface();
  services.connected = [this] { return static_cast<bool>(_connectedPin); };
  return services;
}

VaAudioRender::~VaAudioRender() {
  // The engine stops a filter still paused or running before its threads
  // could report through a graph that is gone.
  if (!_engine.isStopped()) _engine.stop();
  {
    std::lock_guard filter(filterLock());
    // A graph that drops the renderer without JoinFilterGraph(null) must not
    // keep refusing renderers: its address may come back for a new graph.
    if (_graph) joinedGraphs::remove(_graph);
    _graph = nullptr;
  }
  _upstreamSeeking.reset();
  _connectedPin.reset();
  // The engine goes next, with its events, the sound device and the log.
}

HRESULT VaAudioRender::notifyEvent(LONG code, LONG_PTR parameter1, LONG_PTR parameter2) {
  if (!_graph) return E_FAIL;
  ComPtr<IMediaEventSink> sink;
  if (FAILED(_graph->QueryInterface(IID_IMediaEventSink, sink.putVoid())) || !sink) return E_FAIL;
  return sink->Notify(code, parameter1, parameter2);
}

STDMETHODIMP VaAudioRender::NonDelegatingQueryInterface(REFIID riid, void** object) {
  std::lock_guard filter(filterLock());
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
