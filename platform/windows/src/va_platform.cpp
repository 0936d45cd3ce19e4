/*
 * Gives the Windows target its name and fixed parameter file path.
 */
#include "platform.h"

namespace va::platform {

const char* targetName() { return "windows"; }

const char* parameterFilePath() { return "C:\\duvoved.conf"; }

}  // namespace va::platform
