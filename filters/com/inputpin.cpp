// The input pin's connection, its media types and the accepted formats.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "EnumMediaTypes.h"
#include "WideString.h"
#include "VaAudioRender.h"
#include "log.h"

namespace {

constexpr ULONG kWaveFormatExSize = 18;  // WAVEFORMATEX as a format block, packed
constexpr WORD kExtensibleExtraBytes = 22;
constexpr DWORD kDeviceTestBytes = 65536;

bool isAcceptedSubtype(const GUID& subtype) {
  return subtype == MEDIASUBTYPE_PCM || subtype == MEDIASUBTYPE_IEEE_FLOAT ||
         subtype == MEDIASUBTYPE_DOLBY_AC3_SPDIF;
}

// The accepted-format table, in its order; the device test comes after.
bool passesFormatTable(const AM_MEDIA_TYPE& mt) {
  if (mt.majortype != MEDIATYPE_Audio) return false;
  if (!isAcceptedSubtype(mt.subtype)) return false;
  if (mt.formattype != FORMAT_WaveFormatEx) return false;
  if (mt.cbFormat < kWaveFormatExSize || !mt.pbFormat) return false;
  WAVEFORMATEX wf;
  std::memcpy(&wf, mt.pbFormat, kWaveFormatExSize);
  // Apart from PCM, whose cbSize the sound device ignores, the block must hold
  // the extra bytes it announces: both the channel test and the device read
  // them.
  if (wf.wFormatTag != WAVE_FORMAT_PCM && mt.cbFormat < kWaveFormatExSize + wf.cbSize) return false;
  // In 64 bits: the fields come from the upstream, and their products need
  // not fit 32 (65535 channels of 65535 bits); a product that wrapped round
  // could even match.
  const std::uint64_t blockBits = std::uint64_t{wf.nChannels} * wf.wBitsPerSample;
  if (blockBits / 8 != wf.nBlockAlign) return false;
  if (std::uint64_t{wf.nSamplesPerSec} * wf.nBlockAlign != wf.nAvgBytesPerSec) return false;
  if (wf.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
    if (wf.cbSize < kExtensibleExtraBytes) return false;
    WAVEFORMATEXTENSIBLE wfx;
    std::memcpy(&wfx, mt.pbFormat, sizeof wfx);
    return std::popcount(static_cast<DWORD>(wfx.dwChannelMask)) == wf.nChannels;
  }
  return wf.nChannels <= 2;
}

}  // namespace

HRESULT VaAudioRender::checkMediaType(const AM_MEDIA_TYPE* mediaType) {
  // QueryAccept comes from any thread: its lines are written under
  // _filterLock like the state changes' lines, so the two never touch the
  // stream at once. The check itself needs no lock; _filterLock is never
  // held for long, so taking it here cannot stall the caller.
  {
    std::lock_guard filter(_filterLock);
    _log << "checkMediaType: ";
    dumpFormat(_log, *mediaType);
  }
  if (!passesFormatTable(*mediaType)) return VFW_E_TYPE_NOT_ACCEPTED;
  ComPtr<IDirectSoundBuffer8> probe;
  const HRESULT hr = makeBuffer(probe, _ring.device(), *mediaType, kDeviceTestBytes);
  if (FAILED(hr)) {
    std::lock_guard filter(_filterLock);
    _log << "makebuffer failed: " << errorName(hr) << std::endl;
  }
  return hr;
}

HRESULT VaAudioRender::setMediaType(const AM_MEDIA_TYPE* mediaType) {
  std::lock_guard receive(_receiveLock);
  std::lock_guard filter(_filterLock);
  // A format that could not be copied must not pass for the old one.
  if (HRESULT hr = _mediaType.Set(*mediaType); FAILED(hr)) return hr;
  if (!isStopped()) {
    if (HRESULT hr = releaseBuffer(); FAILED(hr)) {
      notifyEvent(EC_ERRORABORT, hr, 0);
      return hr;
    }
    if (HRESULT hr = setupBuffer(0); FAILED(hr)) {
      notifyEvent(EC_ERRORABORT, hr, 0);
      return hr;
    }
  }
  _log << "setMediaType: ";
  dumpFormat(_log, _mediaType);
  _log << std::endl;
  return S_OK;
}

// Connections are made from the upstream's side through ReceiveConnection; this pin never starts
// one.
STDMETHODIMP VaAudioRender::Connect(IPin*, const AM_MEDIA_TYPE*) { return E_NOTIMPL; }

STDMETHODIMP VaAudioRender::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mediaType) {
  StateLocks locks = lockForStoppedChange();
  if (!connector || !mediaType) return E_POINTER;
  if (!isStopped()) return VFW_E_NOT_STOPPED;
  if (_connectedPin) return VFW_E_ALREADY_CONNECTED;
  if (HRESULT hr = checkMediaType(mediaType); FAILED(hr)) return hr;
  _connectedPin.reset(connector);
  // An upstream without seeking is fine; seeking calls then fail.
  if (FAILED(connector->QueryInterface(IID_IMediaSeeking, _upstreamSeeking.putVoid())))
    _upstreamSeeking.reset();
  if (HRESULT hr = setMediaType(mediaType); FAILED(hr)) {
    _connectedPin.reset();
    _upstreamSeeking.reset();
    return hr;
  }
  // A stretcher exists only for the format being played.
  _rateBridge.initStretch(_mediaType, _rate);
  return S_OK;
}

STDMETHODIMP VaAudioRender::Disconnect() {
  StateLocks locks = lockForStoppedChange();
  if (!isStopped()) return VFW_E_NOT_STOPPED;
  _connectedPin.reset();
  _upstreamSeeking.reset();
  return S_OK;
}

STDMETHODIMP VaAudioRender::ConnectedTo(IPin** pin) {
  std::lock_guard filter(_filterLock);
  if (!pin) return E_POINTER;
  _connectedPin.copyTo(pin);
  return _connectedPin ? S_OK : VFW_E_NOT_CONNECTED;
}

STDMETHODIMP VaAudioRender::ConnectionMediaType(AM_MEDIA_TYPE* mediaType) {
  std::lock_guard filter(_filterLock);
  if (!mediaType) return E_POINTER;
  if (!_connectedPin) return VFW_E_NOT_CONNECTED;
  // The caller learns when the copy could not be made.
  return CopyMediaType(mediaType, &_mediaType);
}

STDMETHODIMP VaAudioRender::QueryPinInfo(PIN_INFO* info) {
  std::lock_guard filter(_filterLock);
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
  return checkMediaType(mediaType);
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
