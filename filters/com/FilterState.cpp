// IBaseFilter: the state changes and the clock choice, handed to the engine;
// graph membership and the one pin.
#include <algorithm>
#include <cwchar>

#include "EnumPins.h"
#include "JoinedGraphs.h"
#include "VaAudioRender.h"

STDMETHODIMP VaAudioRender::GetClassID(CLSID* classId) {
  std::lock_guard filter(filterLock());
  if (!classId) return E_POINTER;
  *classId = CLSID_VaAudioRender;
  return S_OK;
}

STDMETHODIMP VaAudioRender::Stop() { return _engine.stop(); }

STDMETHODIMP VaAudioRender::Pause() { return _engine.pause(); }

STDMETHODIMP VaAudioRender::Run(REFERENCE_TIME tStart) { return _engine.run(tStart); }

STDMETHODIMP VaAudioRender::GetState(DWORD, FILTER_STATE* state) {
  if (!state) return E_POINTER;
  std::lock_guard filter(filterLock());
  *state = _engine.getState();
  return S_OK;
}

STDMETHODIMP VaAudioRender::SetSyncSource(IReferenceClock* clock) {
  // The renderer plays on its own clock; another one is kept only to
  // translate the start time and measure its drift. No clock at all is
  // refused: the renderer always has its own.
  if (!clock) return E_FAIL;
  _engine.setGraphClock(clock == clockInterface() ? nullptr : clock);
  return S_OK;
}

STDMETHODIMP VaAudioRender::GetSyncSource(IReferenceClock** clock) {
  if (!clock) return E_POINTER;
  *clock = clockInterface();
  (*clock)->AddRef();
  return S_OK;
}

STDMETHODIMP VaAudioRender::EnumPins(IEnumPins** pins) {
  std::lock_guard filter(filterLock());
  if (!pins) return E_POINTER;
  return ::EnumPins::create(pinInterface(), pins);
}

STDMETHODIMP VaAudioRender::FindPin(LPCWSTR id, IPin** pin) {
  std::lock_guard filter(filterLock());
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
  std::lock_guard filter(filterLock());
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
  // holds the filter lock.
  RenderEngine::StateLocks locks = _engine.lockForStoppedChange();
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
