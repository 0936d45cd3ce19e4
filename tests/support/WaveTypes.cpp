/*
 * Fills wave format structures and media types from a few numbers. waveFormat() derives the
 * dependent fields, waveType() copies them into a format block and adds the extensible part when
 * the tag asks for it, and pcmType() adjusts the result for plain PCM.
 */
#include "WaveTypes.h"

#include <cstdint>
#include <cstring>

WAVEFORMATEX waveFormat(WORD tag, WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEX wf{};
  wf.wFormatTag = tag;
  wf.nChannels = channels;
  wf.nSamplesPerSec = rate;
  wf.wBitsPerSample = bits;
  // In 64 bits: fuzzed fields may multiply past an int.
  wf.nBlockAlign = static_cast<WORD>(std::uint64_t{channels} * bits / 8);
  // Uses the block size as stored in 16 bits: 44100 Hz at 4 bytes gives 176400.
  wf.nAvgBytesPerSec = rate * wf.nBlockAlign;
  wf.cbSize = 0;
  return wf;
}

WaveType waveType(WORD tag, WORD channels, DWORD rate, WORD bits, const GUID& subtype) {
  WaveType t;
  t.mt.majortype = MEDIATYPE_Audio;
  t.mt.subtype = subtype;
  t.mt.formattype = FORMAT_WaveFormatEx;
  t.mt.bFixedSizeSamples = TRUE;
  t.mt.lSampleSize = 1;
  const bool extensible = tag == WAVE_FORMAT_EXTENSIBLE;
  // 18: WAVEFORMATEX as a format block, without the structure's padding.
  t.format.assign(extensible ? sizeof(WAVEFORMATEXTENSIBLE) : 18, 0);
  t.mt.cbFormat = static_cast<ULONG>(t.format.size());
  t.get();
  WAVEFORMATEX wf = waveFormat(tag, channels, rate, bits);
  wf.cbSize = extensible ? 22 : 0;
  std::memcpy(t.format.data(), &wf, 18);
  if (extensible) {
    WAVEFORMATEXTENSIBLE& x = t.extensible();
    x.Samples.wValidBitsPerSample = bits;
    // One bit per channel from the lowest up: 2 channels give 3. Shifting by 32 or more is
    // undefined, hence the separate case.
    x.dwChannelMask = channels >= 32 ? 0xFFFFFFFFu : (1u << channels) - 1;
    x.SubFormat = subtype;
  }
  return t;
}

WaveType pcmType(WORD channels, DWORD rate, WORD bits) {
  WaveType t = waveType(WAVE_FORMAT_PCM, channels, rate, bits);
  // Replaces the sample size of 1 with a whole block.
  t.mt.lSampleSize = t.blockAlign();
  return t;
}
