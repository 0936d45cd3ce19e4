// The texts of media types, GUIDs and results that the diagnostic log, the
// property page and the host programs show.
#pragma once

#include <ostream>
#include <string>

#include "platform.h"

// Writes the major type and subtype names and, for a wave format, the format
// fields, each line ended. Reads the format block only as far as cbFormat
// allows: a block shorter than a WAVEFORMATEX gives the first line only.
std::ostream& dumpFormat(std::ostream& out, const AM_MEDIA_TYPE& mediaType);

// The name of one of the audio GUIDs the renderer deals in; empty for any
// other. The text is static.
const char* guidName(const GUID& guid);

// The symbolic name of a COM, DirectShow or DirectSound result, as the SDK
// headers spell it; any other value as "0x" and eight upper-case hex digits.
std::string errorName(HRESULT hr);
