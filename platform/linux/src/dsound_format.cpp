#include "dsound_format.h"

#include <cstring>

namespace va::dsound {

namespace {

constexpr unsigned kMaxChannels = 32;  // what any of our servers takes at most

HRESULT kindOf(WORD tag, unsigned containerBits, unsigned validBits, SampleKind& kind) {
  if (validBits == 0 || validBits > containerBits) return DSERR_INVALIDPARAM;
  switch (tag) {
    case WAVE_FORMAT_PCM:
      switch (containerBits) {
        case 8: kind = SampleKind::U8; return DS_OK;
        case 16: kind = SampleKind::S16; return DS_OK;
        case 24: kind = SampleKind::S24; return DS_OK;
        // 24 valid bits in a 32-bit container are left-justified, so they
        // play as 32-bit samples.
        case 32: kind = SampleKind::S32; return DS_OK;
        default: return DSERR_BADFORMAT;
      }
    case WAVE_FORMAT_IEEE_FLOAT:
      if (validBits != containerBits) return DSERR_INVALIDPARAM;
      if (containerBits == 32) { kind = SampleKind::F32; return DS_OK; }
      if (containerBits == 64) { kind = SampleKind::F64; return DS_OK; }
      return DSERR_BADFORMAT;
    case WAVE_FORMAT_DOLBY_AC3_SPDIF:
      // IEC 61937 frames travel as 16-bit stereo PCM.
      if (containerBits != 16) return DSERR_BADFORMAT;
      kind = SampleKind::Iec61937Ac3;
      return DS_OK;
    default:
      return DSERR_BADFORMAT;
  }
}

}  // namespace

DWORD defaultChannelMask(unsigned channels) {
  switch (channels) {
    case 1: return KSAUDIO_SPEAKER_MONO;
    case 2: return KSAUDIO_SPEAKER_STEREO;
    case 4: return KSAUDIO_SPEAKER_QUAD;
    case 6: return KSAUDIO_SPEAKER_5POINT1;
    case 8: return KSAUDIO_SPEAKER_7POINT1_SURROUND;
    default: return 0;
  }
}

HRESULT parseFormat(const WAVEFORMATEX* format, SoundFormat& out) {
  if (!format) return DSERR_INVALIDPARAM;
  // The record is byte-packed and may sit at any address: copy it out.
  WAVEFORMATEX wfx;
  std::memcpy(&wfx, format, sizeof wfx);
  if (wfx.nChannels == 0 || wfx.nSamplesPerSec == 0 || wfx.wBitsPerSample == 0) return DSERR_INVALIDPARAM;
  if (wfx.nChannels > kMaxChannels) return DSERR_INVALIDPARAM;
  if (wfx.wBitsPerSample % 8 != 0) return DSERR_BADFORMAT;
  if (wfx.nBlockAlign != wfx.nChannels * (wfx.wBitsPerSample / 8)) return DSERR_INVALIDPARAM;
  if (wfx.nAvgBytesPerSec != static_cast<std::uint64_t>(wfx.nSamplesPerSec) * wfx.nBlockAlign)
    return DSERR_INVALIDPARAM;

  SoundFormat parsed;
  WORD tag = wfx.wFormatTag;
  unsigned validBits = wfx.wBitsPerSample;
  std::size_t blockSize = sizeof(WAVEFORMATEX);
  if (tag == WAVE_FORMAT_EXTENSIBLE) {
    if (wfx.cbSize < sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX)) return DSERR_INVALIDPARAM;
    WAVEFORMATEXTENSIBLE ext;
    std::memcpy(&ext, format, sizeof ext);
    validBits = ext.Samples.wValidBitsPerSample;
    parsed.channelMask = ext.dwChannelMask;
    if (ext.SubFormat == KSDATAFORMAT_SUBTYPE_PCM)
      tag = WAVE_FORMAT_PCM;
    else if (ext.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT)
      tag = WAVE_FORMAT_IEEE_FLOAT;
    else if (ext.SubFormat == KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF)
      tag = WAVE_FORMAT_DOLBY_AC3_SPDIF;
    else
      return DSERR_BADFORMAT;
    blockSize += wfx.cbSize;
  } else if (tag != WAVE_FORMAT_PCM) {
    // Only PCM may omit cbSize; the extra bytes of other tags belong to the format.
    blockSize += wfx.cbSize;
  }
  if (HRESULT hr = kindOf(tag, wfx.wBitsPerSample, validBits, parsed.kind); FAILED(hr)) return hr;
  if (parsed.kind == SampleKind::Iec61937Ac3 && wfx.nChannels != 2) return DSERR_BADFORMAT;

  parsed.channels = wfx.nChannels;
  parsed.rate = wfx.nSamplesPerSec;
  parsed.blockAlign = wfx.nBlockAlign;
  parsed.bytesPerSec = wfx.nAvgBytesPerSec;
  const auto* bytes = reinterpret_cast<const BYTE*>(format);
  parsed.block.assign(bytes, bytes + blockSize);
  // The stored block says what was parsed: a plain PCM record keeps cbSize 0.
  if (tag == WAVE_FORMAT_PCM && wfx.wFormatTag == WAVE_FORMAT_PCM) {
    WAVEFORMATEX copy = wfx;
    copy.cbSize = 0;
    std::memcpy(parsed.block.data(), &copy, sizeof copy);
  }
  out = std::move(parsed);
  return DS_OK;
}

}  // namespace va::dsound
