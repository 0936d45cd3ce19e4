// IMediaSeeking.
//
// Still to come with the seeking pass-through: each call forwarded unchanged
// to _upstreamSeeking, taken under _filterLock and called without it; with
// no upstream seeking every call stays E_NOTIMPL, as here.
#include "basefilter.h"

STDMETHODIMP VaAudioRender::GetCapabilities(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP VaAudioRender::CheckCapabilities(DWORD*) { return E_NOTIMPL; }
STDMETHODIMP VaAudioRender::IsFormatSupported(const GUID*) { return E_NOTIMPL; }
STDMETHODIMP VaAudioRender::QueryPreferredFormat(GUID*) { return E_NOTIMPL; }
STDMETHODIMP VaAudioRender::GetTimeFormat(GUID*) { return E_NOTIMPL; }
STDMETHODIMP VaAudioRender::IsUsingTimeFormat(const GUID*) { return E_NOTIMPL; }
STDMETHODIMP VaAudioRender::SetTimeFormat(const GUID*) { return E_NOTIMPL; }
STDMETHODIMP VaAudioRender::GetDuration(LONGLONG*) { return E_NOTIMPL; }
STDMETHODIMP VaAudioRender::GetStopPosition(LONGLONG*) { return E_NOTIMPL; }
STDMETHODIMP VaAudioRender::GetCurrentPosition(LONGLONG*) { return E_NOTIMPL; }
STDMETHODIMP VaAudioRender::ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) {
  return E_NOTIMPL;
}
STDMETHODIMP VaAudioRender::SetPositions(LONGLONG*, DWORD, LONGLONG*, DWORD) { return E_NOTIMPL; }
STDMETHODIMP VaAudioRender::GetPositions(LONGLONG*, LONGLONG*) { return E_NOTIMPL; }
STDMETHODIMP VaAudioRender::GetAvailable(LONGLONG*, LONGLONG*) { return E_NOTIMPL; }
STDMETHODIMP VaAudioRender::SetRate(double) { return E_NOTIMPL; }
STDMETHODIMP VaAudioRender::GetRate(double*) { return E_NOTIMPL; }
STDMETHODIMP VaAudioRender::GetPreroll(LONGLONG*) { return E_NOTIMPL; }
