// The diagnostic log of a renderer and the functions that turn media types,
// GUIDs and results into its text. Lines carry no automatic prefix; each is
// ended with std::endl so the file is complete up to the last line written.
#pragma once

#include <fstream>
#include <ostream>
#include <string>

#include "platform.h"

// Opens `log` for writing, truncating an existing file; other processes may
// read and write the file meanwhile. An empty path or a failed open leaves the
// stream closed, and everything written to a closed stream is lost.
void openLog(std::ofstream& log, const std::string& path);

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
