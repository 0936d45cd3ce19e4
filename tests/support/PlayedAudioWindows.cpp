// On Windows every device plays into the private server's null sink.
#include "PlayedAudio.h"

namespace va::test {

std::unique_ptr<PlayedAudio> PlayedAudio::forDevice(const std::string&) { return monitorRecording(); }

}  // namespace va::test
