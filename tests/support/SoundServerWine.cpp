// Windows under Wine: tools/wine-run gives each program a server of its own.
#include "SoundServer.h"

namespace va::test {

std::string prepareSoundServer() { return {}; }

}  // namespace va::test
