// Playing through the system's filter graph manager (Windows): the renderer
// goes into the graph first, then RenderFile builds the rest, so whatever
// the system decodes plays through us. Position, duration and rate come
// from the graph's IMediaSeeking.
#include <cmath>
#include <string>
#include <vector>

#include "Playback.h"
#include "Player.h"
#include "DiagnosticText.h"

namespace va::vaplay {

namespace {

// Adapts the graph's interfaces to Playback. The pointers are borrowed without a reference, so the
// owner must keep them alive longer than this object. Either seeking pointer may be null; the
// control and event pointers are used unchecked and must not be.
class SystemGraph final : public Playback {
 public:
  SystemGraph(IMediaControl* control, IMediaSeeking* seeking, IMediaEvent* events, IMediaSeeking* rendererSeeking)
      : _control(control), _seeking(seeking), _events(events), _rendererSeeking(rendererSeeking) {}
  HRESULT run() override { return _control->Run(); }
  HRESULT pause() override { return _control->Pause(); }
  HRESULT stop() override { return _control->Stop(); }
  HRESULT seek(REFERENCE_TIME position) override {
    if (!_seeking) return E_NOINTERFACE;
    // Only the current position moves; the stop position stays as it was.
    return _seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  }
  // E_NOTIMPL where the rate does not reach the stream: Wine 8's graph
  // takes SetRate without passing it on, so the upstream filter, asked
  // through the renderer, still plays its old rate.
  HRESULT setRate(double rate) override {
    if (!_seeking || FAILED(_seeking->SetRate(rate))) return E_NOTIMPL;
    double reached = 0;
    IMediaSeeking* upstream = _rendererSeeking ? _rendererSeeking : _seeking;
    // A rate that was accepted but not taken over shows up here: asked for 1.5 with 1.0 still
    // reported, the difference of 0.5 is far above the tolerance for rounding.
    if (FAILED(upstream->GetRate(&reached)) || std::abs(reached - rate) > 1e-6) return E_NOTIMPL;
    return S_OK;
  }
  REFERENCE_TIME position() override {
    LONGLONG t = 0;
    if (_seeking) _seeking->GetCurrentPosition(&t);
    return t;
  }
  REFERENCE_TIME duration() override {
    LONGLONG t = 0;
    if (_seeking) _seeking->GetDuration(&t);
    return t;
  }
  std::optional<PlaybackEvent> nextEvent(std::chrono::milliseconds timeout) override {
    LONG code = 0;
    LONG_PTR parameter1 = 0, parameter2 = 0;
    // A timeout is also a result other than S_OK, so it ends here as no event.
    if (_events->GetEvent(&code, &parameter1, &parameter2, LONG(timeout.count())) != S_OK) return std::nullopt;
    // Frees whatever the event's parameters own, so the parameter1 returned below is good only as
    // a plain number.
    _events->FreeEventParams(code, parameter1, parameter2);
    return PlaybackEvent{code, parameter1};
  }

 private:
  IMediaControl* _control;
  IMediaSeeking* _seeking;
  IMediaEvent* _events;
  IMediaSeeking* _rendererSeeking;
};

std::wstring fullWidePath(const std::string& path) {
  // The length of -1 makes the count include the terminating null: "a.wav" gives 6. The fallback
  // below therefore cuts one character off.
  const int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(std::size_t(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), length);
  std::vector<wchar_t> full(32768);
  const DWORD got = GetFullPathNameW(wide.c_str(), DWORD(full.size()), full.data(), nullptr);
  // On success the call returns the length without the null; a result as large as the buffer or
  // larger means the path did not fit, and the path is then used as given.
  return got > 0 && got < full.size() ? std::wstring(full.data(), got) : wide.substr(0, wide.size() - 1);
}

// COM for this thread while the system's graph lives.
struct ComApartment {
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ~ComApartment() {
    // S_FALSE, for a thread that already has COM initialised, counts as success and needs its own
    // CoUninitialize; a failed call must not be balanced.
    if (SUCCEEDED(hr)) CoUninitialize();
  }
};

}  // namespace

int playThroughSystemGraph(const Options& options, IBaseFilter* renderer) {
  // Declared before every interface pointer in this function, so it is destroyed after them, on
  // the early returns too: they must be released before CoUninitialize.
  ComApartment com;
  int status = kPlaybackFailed;
  {
    ComPtr<IGraphBuilder> graph;
    if (HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                      graph.putVoid());
        FAILED(hr))
      return fail(kPlaybackFailed, "the system's filter graph manager cannot be created (" + errorName(hr) +
                                       "): play a RIFF/WAVE file without --system-graph");
    ComPtr<IRenderWhenPaused> whenPaused;
    renderer->QueryInterface(IID_IRenderWhenPaused, whenPaused.putVoid());
    if (options.renderWhenPaused && whenPaused) whenPaused->put_RenderWhenPaused(TRUE);
    // The renderer has to be in the graph before RenderFile, which tries the filters already there
    // before it looks for others.
    if (HRESULT hr = graph->AddFilter(renderer, L"VaAudioRender"); FAILED(hr))
      return fail(kPlaybackFailed, "the renderer cannot join the system's graph (" + errorName(hr) + ")");
    if (HRESULT hr = graph->RenderFile(fullWidePath(options.file).c_str(), nullptr); FAILED(hr))
      return fail(kCannotPlayFile, "the system cannot play " + options.file + " (" + errorName(hr) +
                                       "): it has no decoder for it; convert it to WAV, e.g. sox " + options.file +
                                       " -b 16 converted.wav");
    ComPtr<IPin> in, upstream;
    renderer->FindPin(L"renderInputPin", in.put());
    // RenderFile can succeed without using our renderer, for example for a file with video only,
    // so a connected input pin is the proof that audio reaches it.
    if (!in || FAILED(in->ConnectedTo(upstream.put())) || !upstream)
      return fail(kCannotPlayFile, "the system's graph plays " + options.file +
                                       " without the renderer (no audio, or a format it refuses)");
    // Comes after the connection check, so the pin handed over is a connected one; nothing is
    // played on this path.
    if (options.showProperties) return showProperties(in.get(), whenPaused.get());

    ComPtr<IMediaControl> control;
    ComPtr<IMediaSeeking> seeking;
    ComPtr<IMediaEvent> events;
    graph.queryInterface(IID_IMediaControl, control);
    graph.queryInterface(IID_IMediaSeeking, seeking);
    graph.queryInterface(IID_IMediaEvent, events);
    // Seeking is not demanded here: without it SystemGraph reports 0 for position and duration and
    // refuses seeks and rate changes.
    if (!control || !events) return fail(kPlaybackFailed, "the system's graph offers no media control");
    ComPtr<IMediaSeeking> rendererSeeking;
    renderer->QueryInterface(IID_IMediaSeeking, rendererSeeking.putVoid());
    SystemGraph playback(control.get(), seeking.get(), events.get(), rendererSeeking.get());
    status = runPlayback(playback, renderer, options);
    // The graph is stopped before the renderer is taken out of it, and the renderer leaves while
    // the graph still exists, since it belongs to the caller and may outlive the graph.
    control->Stop();
    graph->RemoveFilter(renderer);
  }
  return status;
}

}  // namespace va::vaplay
