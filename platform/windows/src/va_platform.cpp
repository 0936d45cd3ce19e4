#include "platform.h"

namespace va::platform {

const char* targetName() { return "windows"; }

}  // namespace va::platform
