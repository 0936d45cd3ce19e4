// IBaseFilter: the state changes, the clock choice, graph membership and the
// one pin; and the filter's graph-event report.
#include <algorithm>
#include <cwchar>

#include "EnumPins.h"
#include "JoinedGraphs.h"
#include "VaAudioRender.h"

VaAudioRender::StateLocks VaAudioRender::lockForStoppedChange() {
  StateLocks locks{std::unique_lock(_receiveLock, std::defer_lock), std::unique_lock(_filterLock)};
  if (!isStopped()) return locks;
  // Stopped: no delivery waits while holding _receiveLock, so it can be
  // taken in the lock order without blocking on the streaming side. The
  // state may change while _filterLock is free; callers look again.
  locks.filter.unlock();
  locks.receive.lock();
  locks.filter.lock();
  return locks;
}

STDMETHODIMP VaAudioRender::GetClassID(CLSID* classId) {
  std::lock_guard filter(_filterLock);
  if (!classId) return E_POINTER;
  *classId = CLSID_VaAudioRender;
  return S_OK;
}

HRESULT VaAudioRender::leaveStopped() {
  std::lock_guard receive(_receiveLock);
  std::lock_guard filter(_filterLock);
  if (!_connectedPin) return VFW_E_NOT_CONNECTED;
  stop2pause();
  _stats.reset();
  _clockScheduler.restart();
  // The connection may have changed while stopped: the stretcher is the
  // connection format's, not an earlier one's.
  if (!_rateBridge.stretcherFits(_mediaType, _rate)) _rateBridge.initStretch(_mediaType, _rate);
  if (HRESULT hr = setupBuffer(0); FAILED(hr)) return hr;
  return _clockScheduler.startClockThread();
}

STDMETHODIMP VaAudioRender::Stop() {
  std::lock_guard filter(_filterLock);
  _log << "Stop" << std::endl;
  if (!isStopped()) {
    logStatistics();
    _clockScheduler.stopClockThread();
    releaseBuffer();
    toStopped();
  }
  return S_OK;
}

STDMETHODIMP VaAudioRender::Pause() {
  StateLocks locks = lockForStoppedChange();
  _log << "Pause: " << getRenderWhenPaused() << std::endl;
  if (isStopped()) return leaveStopped();
  if (isPaused()) return S_OK;
  if (isPlaying() && !getRenderWhenPaused()) {
    if (_ring.present()) _ring.buffer()->Stop();
    play2wait();
  }
  run2pause();
  return S_OK;
}

STDMETHODIMP VaAudioRender::Run(REFERENCE_TIME tStart) {
  StateLocks locks = lockForStoppedChange();
  _log << "Run: " << tStart << std::endl;
  // A failed stop-to-pause does not stop Run: the renderer runs without what
  // could not be made.
  if (isStopped()) leaveStopped();
  // Another filter's clock gives tStart in its own time; the renderer plays
  // on its own clock from the same moment.
  const REFERENCE_TIME offset = foreignClockOffset();
  if (_graphClock) _stats.clockOffsetAtRun(offset);
  pause2run(tStart - offset);
  if (!_connectedPin) {
    _log << "Run: EC_COMPLETE" << std::endl;
    notifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(filterInterface()));
  }
  // A stretcher already built for this rate and format keeps what it holds:
  // a new one would start with its latency as silence, a gap in audio that
  // was queued while paused.
  if (!_rateBridge.stretcherFits(_mediaType, _rate)) _rateBridge.initStretch(_mediaType, _rate);
  if (_ring.present() && isWaiting()) {
    if (isUntimed()) {
      wait2play();
      _ring.buffer()->Play(0, 0, DSBPLAY_LOOPING);
      _threadEvent.set();
    } else {
      checkAudioStart();
    }
  }
  if (isWaiting()) _threadEvent.set();
  _ring.wakeSpaceWait();
  return S_OK;
}

STDMETHODIMP VaAudioRender::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  std::lock_guard filter(_filterLock);
  *state = getState();
  return S_OK;
}

STDMETHODIMP VaAudioRender::SetSyncSource(IReferenceClock* clock) {
  // The renderer plays on its own clock; another one is kept only to
  // translate the start time and measure its drift. No clock at all is
  // refused: the renderer always has its own.
  if (!clock) return E_FAIL;
  std::lock_guard filter(_filterLock);
  _graphClock.reset(clock == clockInterface() ? nullptr : clock);
  if (!_graphClock) _stats.noForeignClock();
  return S_OK;
}

STDMETHODIMP VaAudioRender::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  *clock = clockInterface();
  (*clock)->AddRef();
  return S_OK;
}

STDMETHODIMP VaAudioRender::EnumPins(IEnumPins** pins) {
  std::lock_guard filter(_filterLock);
  if (!pins) return E_POINTER;
  return ::EnumPins::create(pinInterface(), pins);
}

STDMETHODIMP VaAudioRender::FindPin(LPCWSTR id, IPin** pin) {
  std::lock_guard filter(_filterLock);
  if (pin) *pin = nullptr;
  if (!id || !pin) return E_POINTER;
  if (std::wcscmp(id, kPinName) != 0) {
    *pin = nullptr;
    return E_FAIL;
  }
  *pin = pinInterface();
  (*pin)->AddRef();
  return S_OK;
}

STDMETHODIMP VaAudioRender::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  std::lock_guard filter(_filterLock);
  constexpr size_t capacity = sizeof info->achName / sizeof info->achName[0];
  const size_t length = std::min(_name.size(), capacity - 1);
  std::copy_n(_name.data(), length, info->achName);
  info->achName[length] = L'\0';
  info->pGraph = _graph;
  if (_graph) _graph->AddRef();
  return S_OK;
}

STDMETHODIMP VaAudioRender::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  // The graph joins and leaves in every state; only while stopped is
  // _receiveLock taken, so a delivery blocked while paused or running can
  // neither deadlock against this nor hold it up. Every reader of _graph
  // holds _filterLock.
  StateLocks locks = lockForStoppedChange();
  if (graph) {
    if (HRESULT hr = joinedGraphs::insert(graph); FAILED(hr)) return hr;
  } else {
    joinedGraphs::remove(_graph);
  }
  _graph = graph;
  if (name) {
    try {
      _name = name;
    } catch (const std::bad_alloc&) {
      _name.clear();
    }
  }
  return S_OK;
}

STDMETHODIMP VaAudioRender::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

HRESULT VaAudioRender::notifyEvent(LONG code, LONG_PTR parameter1, LONG_PTR parameter2) {
  if (!_graph) return E_FAIL;
  ComPtr<IMediaEventSink> sink;
  if (FAILED(_graph->QueryInterface(IID_IMediaEventSink, sink.putVoid())) || !sink) return E_FAIL;
  return sink->Notify(code, parameter1, parameter2);
}
