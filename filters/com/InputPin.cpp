// The input pin's connection and its media types; the engine checks and
// keeps the formats.
#include <algorithm>
#include <cwchar>
#include <string>

#include "EnumMediaTypes.h"
#include "WideString.h"
#include "VaAudioRender.h"

STDMETHODIMP VaAudioRender::Connect(IPin*, const AM_MEDIA_TYPE*) { return E_NOTIMPL; }

STDMETHODIMP VaAudioRender::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mediaType) {
  RenderEngine::StateLocks locks = _engine.lockForStoppedChange();
  if (!connector || !mediaType) return E_POINTER;
  if (!_engine.isStopped()) return VFW_E_NOT_STOPPED;
  if (_connectedPin) return VFW_E_ALREADY_CONNECTED;
  if (HRESULT hr = _engine.checkMediaType(mediaType); FAILED(hr)) return hr;
  _connectedPin.reset(connector);
  // An upstream without seeking is fine; seeking calls then fail.
  if (FAILED(connector->QueryInterface(IID_IMediaSeeking, _upstreamSeeking.putVoid())))
    _upstreamSeeking.reset();
  if (HRESULT hr = _engine.setMediaType(mediaType); FAILED(hr)) {
    _connectedPin.reset();
    _upstreamSeeking.reset();
    return hr;
  }
  // A stretcher exists only for the format being played.
  _engine.initStretch();
  return S_OK;
}

STDMETHODIMP VaAudioRender::Disconnect() {
  RenderEngine::StateLocks locks = _engine.lockForStoppedChange();
  if (!_engine.isStopped()) return VFW_E_NOT_STOPPED;
  // Nothing to undo: S_FALSE, so a graph can tell a second Disconnect.
  if (!_connectedPin) return S_FALSE;
  _connectedPin.reset();
  _upstreamSeeking.reset();
  return S_OK;
}

STDMETHODIMP VaAudioRender::ConnectedTo(IPin** pin) {
  std::lock_guard filter(filterLock());
  if (!pin) return E_POINTER;
  _connectedPin.copyTo(pin);
  return _connectedPin ? S_OK : VFW_E_NOT_CONNECTED;
}

STDMETHODIMP VaAudioRender::ConnectionMediaType(AM_MEDIA_TYPE* mediaType) {
  std::lock_guard filter(filterLock());
  if (!mediaType) return E_POINTER;
  if (!_connectedPin) return VFW_E_NOT_CONNECTED;
  // The caller learns when the copy could not be made.
  return CopyMediaType(mediaType, &_engine.mediaType());
}

STDMETHODIMP VaAudioRender::QueryPinInfo(PIN_INFO* info) {
  std::lock_guard filter(filterLock());
  if (!info) return E_POINTER;
  info->pFilter = filterInterface();
  info->pFilter->AddRef();
  info->dir = PINDIR_INPUT;
  constexpr size_t capacity = sizeof info->achName / sizeof info->achName[0];
  const size_t length = std::min(std::wcslen(kPinName), capacity - 1);
  std::copy_n(kPinName, length, info->achName);
  info->achName[length] = L'\0';
  return S_OK;
}

STDMETHODIMP VaAudioRender::QueryDirection(PIN_DIRECTION* direction) {
  if (!direction) return E_POINTER;
  *direction = PINDIR_INPUT;
  return S_OK;
}

STDMETHODIMP VaAudioRender::QueryId(LPWSTR* id) { return AMGetWideString(kPinName, id); }

STDMETHODIMP VaAudioRender::QueryAccept(const AM_MEDIA_TYPE* mediaType) {
  if (!mediaType) return E_POINTER;
  return _engine.checkMediaType(mediaType);
}

STDMETHODIMP VaAudioRender::EnumMediaTypes(IEnumMediaTypes** types) {
  if (!types) return E_POINTER;
  return ::EnumMediaTypes::create(types);
}

STDMETHODIMP VaAudioRender::QueryInternalConnections(IPin**, ULONG* count) {
  // A renderer's pin connects to no other pin of its filter.
  if (count) *count = 0;
  return E_NOTIMPL;
}
