// The short test signal ./va play plays when it is given no file.
#pragma once

#include <string>

namespace va::vaplay {

// Two seconds of 48 kHz 16-bit stereo: 440 Hz on the left, 660 Hz on the
// right, faded in and out. False when the file cannot be written.
bool writeTestSignal(const std::string& path);

}  // namespace va::vaplay
