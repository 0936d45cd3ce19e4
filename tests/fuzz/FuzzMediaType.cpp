/*
 * Turns the fuzzer's bytes into audio media types that are mostly plausible and now and then
 * broken. consumeMediaType draws the GUIDs first, then either takes a raw format block or has
 * plainWaveType build a regular one, which it alters through local copies and writes back. Either
 * way cbFormat is set from the block's final size before get() is called. The order of the draws
 * decides what a given input means, so changing it makes saved inputs produce other types.
 */
#include "FuzzMediaType.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace va::fuzz {
namespace {

// When the input runs short, the bytes that are left fill the front of the GUID and the rest stays
// zero.
GUID consumeGuid(FuzzedDataProvider& in) {
  GUID guid{};
  const std::vector<BYTE> bytes = in.ConsumeBytes<BYTE>(sizeof guid);
  if (!bytes.empty()) std::memcpy(&guid, bytes.data(), bytes.size());
  return guid;
}

// Out of eight draws three give PCM, two float, and one each AC3, MPEG-1 and a raw GUID.
GUID pickSubtype(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: case 1: case 2: return MEDIASUBTYPE_PCM;
    case 3: case 4: return MEDIASUBTYPE_IEEE_FLOAT;
    case 5: return MEDIASUBTYPE_DOLBY_AC3_SPDIF;
    case 6: return MEDIASUBTYPE_MPEG1AudioPayload;
    default: return consumeGuid(in);
  }
}

// Most values come from what real streams carry; any may be replaced by
// whatever the input says.
template <class T>
T pickOrRaw(FuzzedDataProvider& in, std::initializer_list<T> usual) {
  // The range includes usual.size() itself, which stands for the raw draw: seven values give 0 to
  // 7, and 7 means raw. A value listed twice is picked twice as often.
  const std::size_t index = in.ConsumeIntegralInRange<std::size_t>(0, usual.size());
  if (index < usual.size()) return *(usual.begin() + index);
  return in.ConsumeIntegral<T>();
}

}  // namespace

FuzzMediaType plainWaveType(WORD tag, WORD channels, DWORD rate, WORD bits) {
  return waveType(tag, channels, rate, bits, tag == WAVE_FORMAT_IEEE_FLOAT ? MEDIASUBTYPE_IEEE_FLOAT : MEDIASUBTYPE_PCM);
}

FuzzMediaType consumeMediaType(FuzzedDataProvider& in) {
  FuzzMediaType t;
  const int kind = in.ConsumeIntegralInRange<int>(0, 15);
  const GUID major = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? consumeGuid(in) : MEDIATYPE_Audio;
  const GUID subtype = pickSubtype(in);
  const GUID formatType = in.ConsumeIntegralInRange<int>(0, 15) == 0 ? consumeGuid(in) : FORMAT_WaveFormatEx;
  // Needed twice, because t is replaced as a whole by plainWaveType below and the drawn GUIDs
  // would be lost.
  auto setGuids = [&] {
    t.mt.majortype = major;
    t.mt.subtype = subtype;
    t.mt.formattype = formatType;
  };
  setGuids();
  t.mt.bFixedSizeSamples = TRUE;
  t.mt.lSampleSize = 1;

  if (kind == 0) {
    // A raw block of any length, the pointer possibly missing.
    t.format = in.ConsumeBytes<BYTE>(in.ConsumeIntegralInRange<std::size_t>(0, 80));
    t.mt.cbFormat = static_cast<ULONG>(t.format.size());
    t.get();
    return t;
  }

  const WORD tag = pickOrRaw<WORD>(in, {WAVE_FORMAT_PCM, WAVE_FORMAT_PCM, WAVE_FORMAT_IEEE_FLOAT,
                                        WAVE_FORMAT_EXTENSIBLE, WAVE_FORMAT_DOLBY_AC3_SPDIF});
  const bool extensible = tag == WAVE_FORMAT_EXTENSIBLE;
  WORD channels = extensible ? in.ConsumeIntegralInRange<WORD>(1, 32) : in.ConsumeIntegralInRange<WORD>(1, 3);
  // One time in 32 the count is anything a WORD holds, 0 included.
  if (in.ConsumeIntegralInRange<int>(0, 31) == 0) channels = in.ConsumeIntegral<WORD>();
  const DWORD rate = pickOrRaw<DWORD>(in, {8000, 11025, 22050, 44100, 48000, 96000, 192000});
  const WORD bits = pickOrRaw<WORD>(in, {8, 16, 24, 32, 32, 64, 20});
  // 20 bits travel in a 24-bit container; the valid bits are set further down, for extensible
  // formats only.
  const WORD container = bits == 20 ? 24 : bits;

  t = plainWaveType(extensible ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM, channels, rate, container);
  setGuids();
  WAVEFORMATEX wf;
  std::memcpy(&wf, t.format.data(), sizeof wf);
  wf.wFormatTag = tag;
  // One field at a time may turn hostile: the checks must hold against each.
  switch (in.ConsumeIntegralInRange<int>(0, 12)) {
    case 0: wf.nBlockAlign = in.ConsumeIntegral<WORD>(); break;
    case 1: wf.nAvgBytesPerSec = in.ConsumeIntegral<DWORD>(); break;
    case 2: wf.cbSize = in.ConsumeIntegral<WORD>(); break;
    case 3: wf.wBitsPerSample = in.ConsumeIntegral<WORD>(); break;
    case 4:
      // Large fields that still agree with one another.
      wf.nChannels = in.ConsumeIntegral<WORD>();
      wf.wBitsPerSample = in.ConsumeIntegral<WORD>();
      // Two full WORDs multiplied can overflow an int, hence 64 bits. The result is then cut to a
      // WORD: 40000 channels of 16 bits give 80000, stored as 14464.
      wf.nBlockAlign = static_cast<WORD>(std::uint64_t(wf.nChannels) * wf.wBitsPerSample / 8);
      wf.nAvgBytesPerSec = wf.nSamplesPerSec * wf.nBlockAlign;
      break;
    default: break;
  }
  std::memcpy(t.format.data(), &wf, sizeof wf);
  if (extensible && t.format.size() >= sizeof(WAVEFORMATEXTENSIBLE)) {
    WAVEFORMATEXTENSIBLE x;
    std::memcpy(&x, t.format.data(), sizeof x);
    if (bits == 20) x.Samples.wValidBitsPerSample = 20;
    // Drawn apart from the media type's subtype, so the two may contradict each other.
    if (in.ConsumeBool()) x.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) x.dwChannelMask = in.ConsumeIntegral<DWORD>();
    if (in.ConsumeIntegralInRange<int>(0, 7) == 0) x.Samples.wValidBitsPerSample = in.ConsumeIntegral<WORD>();
    std::memcpy(t.format.data(), &x, sizeof x);
  }
  // A block cut short or padded: every reader must keep to cbFormat.
  if (in.ConsumeIntegralInRange<int>(0, 15) == 0)
    t.format.resize(in.ConsumeIntegralInRange<std::size_t>(0, t.format.size() + 8), 0);
  // Follows the resize, so cbFormat matches the bytes really there, while cbSize inside the block
  // may no longer fit.
  t.mt.cbFormat = static_cast<ULONG>(t.format.size());
  t.get();
  return t;
}

}  // namespace va::fuzz
