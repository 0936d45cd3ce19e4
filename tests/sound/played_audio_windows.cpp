// On Windows every device plays into the private server's null sink.
#include "sound_test_support.h"

namespace va::test {

std::unique_ptr<PlayedAudio> PlayedAudio::forDevice(const std::string&) { return monitorRecording(); }

}  // namespace va::test
