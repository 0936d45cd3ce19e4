#include "platform.h"

namespace va::platform {

const char* targetName() { return "linux"; }

}  // namespace va::platform
