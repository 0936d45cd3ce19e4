// Services of our own that both targets offer with one interface; each
// target implements them in its own src/ folder.
#pragma once

#include <string>

namespace va::platform {

// "windows" or "linux": lets tests and messages say where they run.
const char* targetName();

// The renderer's parameter file, read once per process.
const char* parameterFilePath();

}  // namespace va::platform
