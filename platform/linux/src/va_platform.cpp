/*
 * Returns the target name and parameter file path as constants.
 */
#include "platform.h"

namespace va::platform {

const char* targetName() { return "linux"; }

const char* parameterFilePath() { return "/etc/duvoved.conf"; }

}  // namespace va::platform
