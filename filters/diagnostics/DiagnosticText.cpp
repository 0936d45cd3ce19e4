/*
 * Writes a media type to a stream as readable text. The major type and subtype come first,
 * whatever the format block holds; the wave format's fields and tag follow only if the block is
 * declared as one and is large enough, and the extensible fields only if its size matches exactly.
 */
#include <cstring>

#include "DiagnosticText.h"

namespace {

struct FormatTagName {
  WORD tag;
  const char* name;
};

constexpr FormatTagName formatTagNames[] = {
    {0x0050, "WAVE_FORMAT_MPEG"},
    {0x0055, "WAVE_FORMAT_MPEGLAYER3"},
    {0x0092, "WAVE_FORMAT_DOLBY_AC3_SPDIF"},
    {0xFFFE, "WAVE_FORMAT_EXTENSIBLE"},
};

// A tag missing from the table is written as its number: 1 gives "unknown format Tag: 1".
void writeFormatTag(std::ostream& out, WORD tag) {
  out << "Format: ";
  for (const auto& known : formatTagNames) {
    if (known.tag == tag) {
      out << known.name << std::endl;
      return;
    }
  }
  out << "unknown format Tag: " << tag << std::endl;
}

}  // namespace

// Never returns null, so the result can be streamed unchecked even for a GUID not listed here.
const char* guidName(const GUID& guid) {
  if (IsEqualGUID(guid, MEDIASUBTYPE_PCM)) return "MEDIASUBTYPE_PCM";
  if (IsEqualGUID(guid, MEDIATYPE_Audio)) return "MEDIATYPE_Audio";
  if (IsEqualGUID(guid, MEDIASUBTYPE_IEEE_FLOAT)) return "MEDIASUBTYPE_IEEE_FLOAT";
  if (IsEqualGUID(guid, MEDIASUBTYPE_DOLBY_AC3_SPDIF)) return "MEDIASUBTYPE_DOLBY_AC3_SPDIF";
  return "";
}

std::ostream& dumpFormat(std::ostream& out, const AM_MEDIA_TYPE& mediaType) {
  out << guidName(mediaType.majortype) << ' ' << guidName(mediaType.subtype) << std::endl;
  // The media type may come straight from an upstream pin: never read past
  // the block it announces.
  if (!IsEqualGUID(mediaType.formattype, FORMAT_WaveFormatEx) || mediaType.pbFormat == nullptr ||
      mediaType.cbFormat < sizeof(WAVEFORMATEX))
    return out;

  WAVEFORMATEX format;
  // Copied out because pbFormat is a plain byte pointer that promises no alignment for the
  // structure.
  std::memcpy(&format, mediaType.pbFormat, sizeof format);
  out << "chan: " << format.nChannels << " bits: " << format.wBitsPerSample << " cbSize: " << format.cbSize
      << " bytesPerS: " << format.nAvgBytesPerSec << " Align: " << format.nBlockAlign
      << " freq: " << format.nSamplesPerSec << std::endl;
  writeFormatTag(out, format.wFormatTag);

  // The size alone decides, not the tag: a 40-byte block gets this line, an 18-byte WAVEFORMATEX
  // or a block longer than 40 does not.
  if (mediaType.cbFormat == sizeof(WAVEFORMATEXTENSIBLE)) {
    WAVEFORMATEXTENSIBLE extensible;
    std::memcpy(&extensible, mediaType.pbFormat, sizeof extensible);
    out << "valid: " << extensible.Samples.wValidBitsPerSample << " mask: " << extensible.dwChannelMask
        << " subf: " << guidName(extensible.SubFormat) << std::endl;
  }
  return out;
}
