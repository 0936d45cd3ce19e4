// The diagnostic log lines of playback, stream control and the clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include "PlaybackRig.h"
#include "VaAudioRender.h"
#include "LogParameter.h"

namespace va::test {
namespace {

// Plays one short stream with a log file set and checks which lines were written to it. A
// PlaybackRig is taken through pause, segment changes, a sample, clock requests, end of stream,
// flush and stop, and the file is then read into a string that outlives the rig. The expected
// lines are searched for independently of one another; only the last check compares positions.
// REFERENCE_TIME counts units of 100 ns, so 10000 of them make 1 ms.
constexpr REFERENCE_TIME ms = 10000;

TEST(PlaybackLog, NamesEachStepOfAPlayedStream) {
  const std::string path = "playback_log_lines.txt";
  std::remove(path.c_str());
  std::string text;
  {
    PlaybackRig rig;
    const std::string started = withLogParameter(path, [&] { return rig.start(); });
    if (started == "no private sound server") GTEST_SKIP() << "Wine's DirectSound needs the private sound server: run through ./va test";
    ASSERT_EQ("", started);
    ASSERT_EQ(S_OK, rig.filter->Pause());
    ASSERT_EQ(S_OK, rig.pin->NewSegment(0, 10000000, 1.5));
    ASSERT_EQ(S_OK, rig.pin->NewSegment(0, 10000000, 1.0));
    // 4410 frames of 4 bytes are the 17640 in the expected Receive line, and the final true is
    // what adds "discont" to it.
    ASSERT_EQ(S_OK, rig.upstream.deliver(TestSample::make(pcmPattern(4410), TestSample::Times{0, 100 * ms}, true)));
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    ASSERT_EQ(S_OK, rig.clock->AdviseTime(0, 0, reinterpret_cast<HEVENT>(event), nullptr));
    EXPECT_EQ(E_FAIL, rig.clock->Unadvise(777777777));
    rig.runIn(20 * ms);
    ASSERT_EQ(S_OK, rig.upstream.endOfStream());
    ASSERT_EQ(S_OK, rig.pin->BeginFlush());
    ASSERT_EQ(S_OK, rig.pin->EndFlush());
    ASSERT_EQ(S_OK, rig.filter->Stop());
    CloseHandle(event);
    // Read only after Stop, so that the line about the stopped thread can be in the file.
    std::ifstream in(path);
    std::stringstream log;
    log << in.rdbuf();
    text = log.str();
  }
  std::remove(path.c_str());
  // Each pattern begins with a newline as well as ending with one, so a match has to start at the
  // beginning of a line.
  for (const char* line : {
           "\nNewSegment: 0 10000000 1.5\n",
           "\nReceive: 17640 time= 0 discont\nreceive0: [0-9]+\n",
           "\nreceive: bufferSpace: [0-9]+ tref: [0-9]+\n",
           "\ndsb thread started! [0-9]+\n",
           "\nthread started! \n",
           "\nAdviseTime immediately: 0 0 0\n",
           "\nUnadvise! 777777777\n",
           "\ncheckAudioStart, ts= [0-9]+tref=[0-9]+ (postpone|start)! \n",
           "\ndoSignal: [0-9]+ [0-9]+ [0-9]+\n",
           "\ndoSignal result: 9223372036854775807\n",
           "\n\nt= [0-9]+ t2= [0-9]+ t2a= [0-9]+ t2b= [0-9]+ _nextWake [0-9]+\n",
           "\nEnd Of Stream received\n",
           "\nout of samples: [0-9]+ [0-9]+\n",
           "\nsent EC_COMPLETE\n",
           "\nBeginFLush\n",
           "\nEndFlush\n",
           "\ndsb thread stopped! [0-9]+\n",
       }) {
    EXPECT_TRUE(std::regex_search(text, std::regex(line))) << "missing: " << line;
  }
  // End of stream is sent only after the audio played out.
  EXPECT_LT(text.find("out of samples: "), text.find("sent EC_COMPLETE"));
}

}  // namespace
}  // namespace va::test
