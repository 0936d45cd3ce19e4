// IMediaSeeking, passed to the upstream output pin: every call goes to its
// IMediaSeeking with the caller's arguments, null pointers included, and its
// result comes back unchanged. The renderer seeks nothing itself; a new
// position or rate reaches it as the upstream's flush and NewSegment.
#include "VaAudioRender.h"

namespace {

// The upstream interface is read under the filter lock, under which the pin
// sets and clears it, and called without any renderer lock: the upstream may
// flush and call back into us from its seek.
template <class Call>
HRESULT forwardSeeking(CriticalSection& filterLock, const ComPtr<IMediaSeeking>& upstreamSeeking, Call call) {
  ComPtr<IMediaSeeking> upstream;
  {
    std::lock_guard filter(filterLock);
    upstream = upstreamSeeking;
  }
  if (!upstream) return E_NOTIMPL;
  return call(*upstream.get());
}

// A null position pointer is logged as -17.
LONGLONG positionText(const LONGLONG* position) { return position ? *position : -17; }

}  // namespace

STDMETHODIMP VaAudioRender::GetCapabilities(DWORD* capabilities) {
  return forwardSeeking(filterLock(), _upstreamSeeking,
                        [&](IMediaSeeking& s) { return s.GetCapabilities(capabilities); });
}

STDMETHODIMP VaAudioRender::CheckCapabilities(DWORD* capabilities) {
  return forwardSeeking(filterLock(), _upstreamSeeking,
                        [&](IMediaSeeking& s) { return s.CheckCapabilities(capabilities); });
}

STDMETHODIMP VaAudioRender::IsFormatSupported(const GUID* format) {
  return forwardSeeking(filterLock(), _upstreamSeeking, [&](IMediaSeeking& s) { return s.IsFormatSupported(format); });
}

STDMETHODIMP VaAudioRender::QueryPreferredFormat(GUID* format) {
  return forwardSeeking(filterLock(), _upstreamSeeking,
                        [&](IMediaSeeking& s) { return s.QueryPreferredFormat(format); });
}

STDMETHODIMP VaAudioRender::GetTimeFormat(GUID* format) {
  return forwardSeeking(filterLock(), _upstreamSeeking, [&](IMediaSeeking& s) { return s.GetTimeFormat(format); });
}

STDMETHODIMP VaAudioRender::IsUsingTimeFormat(const GUID* format) {
  return forwardSeeking(filterLock(), _upstreamSeeking, [&](IMediaSeeking& s) { return s.IsUsingTimeFormat(format); });
}

STDMETHODIMP VaAudioRender::SetTimeFormat(const GUID* format) {
  return forwardSeeking(filterLock(), _upstreamSeeking, [&](IMediaSeeking& s) { return s.SetTimeFormat(format); });
}

STDMETHODIMP VaAudioRender::GetDuration(LONGLONG* duration) {
  return forwardSeeking(filterLock(), _upstreamSeeking, [&](IMediaSeeking& s) { return s.GetDuration(duration); });
}

STDMETHODIMP VaAudioRender::GetStopPosition(LONGLONG* stop) {
  return forwardSeeking(filterLock(), _upstreamSeeking, [&](IMediaSeeking& s) { return s.GetStopPosition(stop); });
}

STDMETHODIMP VaAudioRender::GetCurrentPosition(LONGLONG* current) {
  return forwardSeeking(filterLock(), _upstreamSeeking,
                        [&](IMediaSeeking& s) { return s.GetCurrentPosition(current); });
}

STDMETHODIMP VaAudioRender::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                              const GUID* sourceFormat) {
  return forwardSeeking(filterLock(), _upstreamSeeking, [&](IMediaSeeking& s) {
    return s.ConvertTimeFormat(target, targetFormat, source, sourceFormat);
  });
}

STDMETHODIMP VaAudioRender::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  // The log stream is shared with the streaming thread: its lines are written
  // under the filter lock, which is never held while the upstream seeks.
  {
    std::lock_guard filter(filterLock());
    _engine.log() << "SetPositions: " << positionText(current) << ' ' << currentFlags << ' ' << positionText(stop) << ' '
         << stopFlags << std::endl;
  }
  const HRESULT hr = forwardSeeking(filterLock(), _upstreamSeeking, [&](IMediaSeeking& s) {
    return s.SetPositions(current, currentFlags, stop, stopFlags);
  });
  {
    std::lock_guard filter(filterLock());
    _engine.log() << "SetPosition finished!" << std::endl;
  }
  return hr;
}

STDMETHODIMP VaAudioRender::GetPositions(LONGLONG* current, LONGLONG* stop) {
  return forwardSeeking(filterLock(), _upstreamSeeking, [&](IMediaSeeking& s) { return s.GetPositions(current, stop); });
}

STDMETHODIMP VaAudioRender::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  return forwardSeeking(filterLock(), _upstreamSeeking,
                        [&](IMediaSeeking& s) { return s.GetAvailable(earliest, latest); });
}

// The rate is neither checked nor kept here: the renderer plays the rate the
// upstream then announces with NewSegment.
STDMETHODIMP VaAudioRender::SetRate(double rate) {
  return forwardSeeking(filterLock(), _upstreamSeeking, [&](IMediaSeeking& s) { return s.SetRate(rate); });
}

STDMETHODIMP VaAudioRender::GetRate(double* rate) {
  return forwardSeeking(filterLock(), _upstreamSeeking, [&](IMediaSeeking& s) { return s.GetRate(rate); });
}

STDMETHODIMP VaAudioRender::GetPreroll(LONGLONG* preroll) {
  return forwardSeeking(filterLock(), _upstreamSeeking, [&](IMediaSeeking& s) { return s.GetPreroll(preroll); });
}
