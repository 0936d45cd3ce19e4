// The diagnostic log of a renderer. Lines carry no automatic prefix; each is
// ended with std::endl so the file is complete up to the last line written.
// Its texts of media types, GUIDs and results are DiagnosticText.h's.
#pragma once

#include <fstream>
#include <string>

#include "DiagnosticText.h"

// Opens `log` for writing, truncating an existing file; other processes may
// read and write the file meanwhile. An empty path or a failed open leaves the
// stream closed, and everything written to a closed stream is lost.
void openLog(std::ofstream& log, const std::string& path);
