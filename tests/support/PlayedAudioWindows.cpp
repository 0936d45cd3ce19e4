// On Windows every device plays into the private server's null sink.
#include "PlayedAudio.h"

namespace va::test {

std::unique_ptr<PlayedAudio> PlayedAudio::forDevice(const std::string&, SilentRuns) { return monitorRecording(); }

}  // namespace va::test
