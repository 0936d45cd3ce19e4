/*
 * Formats a media type as page text, either one passed in or the one a pin reports for its
 * connection. The pin path releases the type's format block after use, and its failures leave the
 * text empty.
 */
#include "PageText.h"

#include <new>
#include <sstream>

#include "DiagnosticText.h"
#include "MediaType.h"

namespace {

constexpr WORD kWaveFormatExtensible = 0xFFFE;

}  // namespace

std::string formatPageText(const AM_MEDIA_TYPE& mediaType) {
  std::ostringstream text;
  text << guidName(mediaType.subtype) << "\r\n";
  // The block comes from whatever pin the page was given: read no field
  // that it does not hold.
  if (!mediaType.pbFormat || mediaType.cbFormat < sizeof(WAVEFORMATEX)) return text.str();
  const auto& wave = *reinterpret_cast<const WAVEFORMATEX*>(mediaType.pbFormat);
  text << "Channels: " << wave.nChannels << "\r\n"
       << "Bits: " << wave.wBitsPerSample << "\r\n"
       << "Frequency: " << wave.nSamplesPerSec << "\r\n"
       << "FormatTag: " << wave.wFormatTag << "\r\n";
  // The tag alone does not prove the length: 0xFFFE with an 18-byte block ends after the FormatTag
  // line.
  if (wave.wFormatTag == kWaveFormatExtensible && mediaType.cbFormat >= sizeof(WAVEFORMATEXTENSIBLE)) {
    const auto& extensible = *reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mediaType.pbFormat);
    text << "Mask: " << std::hex << extensible.dwChannelMask << std::dec << "\r\n"
         << "Subformat: " << guidName(extensible.SubFormat) << "\r\n";
  }
  return text.str();
}

HRESULT connectionPageText(IPin* pin, std::string& text) {
  text.clear();
  if (!pin) return E_POINTER;
  AM_MEDIA_TYPE mediaType{};
  const HRESULT hr = pin->ConnectionMediaType(&mediaType);
  if (hr != S_OK) {
    // A success code other than S_OK may still have filled the type, so it is freed before S_FALSE
    // is returned.
    if (SUCCEEDED(hr)) FreeMediaType(mediaType);
    return FAILED(hr) ? hr : S_FALSE;
  }
  try {
    text = formatPageText(mediaType);
  } catch (const std::bad_alloc&) {
    // The assignment never completed, so `text` is still empty, but the format block still needs
    // freeing.
    FreeMediaType(mediaType);
    return E_OUTOFMEMORY;
  }
  FreeMediaType(mediaType);
  return S_OK;
}
