// The connection format: the accepted-format table, the device test, and the
// exchange of the ring when the format changes while paused or running.
#include <bit>
#include <cstdint>
#include <cstring>

#include "RenderEngine.h"
#include "DiagnosticLog.h"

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

HRESULT RenderEngine::checkMediaType(const AM_MEDIA_TYPE* mediaType) {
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
  const HRESULT hr = _ring.testFormat(*mediaType, kDeviceTestBytes);
  if (FAILED(hr)) {
    std::lock_guard filter(_filterLock);
    _log << "makebuffer failed: " << errorName(hr) << std::endl;
  }
  return hr;
}

HRESULT RenderEngine::setMediaType(const AM_MEDIA_TYPE* mediaType) {
  std::lock_guard receive(_receiveLock);
  std::lock_guard filter(_filterLock);
  // A format that could not be copied must not pass for the old one.
  if (HRESULT hr = _mediaType.Set(*mediaType); FAILED(hr)) return hr;
  _rateBridge.setFormat(_mediaType);
  if (!_status.isStopped()) {
    if (_status.isPlaying()) _ring.fadeOut();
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
