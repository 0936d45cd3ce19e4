// The recorder's contract on both targets, against the process's own sink.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "SignalAnalysis.h"
#include "SinkRecorder.h"
#include "SoundServer.h"

using namespace va::test;
using namespace std::chrono_literals;

TEST(SinkRecorder, RecordsSilenceWhenNothingPlays) {
  VA_REQUIRE_SOUND_SERVER();
  SinkRecorder recorder;
  ASSERT_EQ(recorder.start(), "");
  std::this_thread::sleep_for(300ms);
  const Wave recorded = recorder.stop();
  EXPECT_GT(recorded.seconds(), 0.2);
  EXPECT_LT(recorded.seconds(), 1.5);
  EXPECT_EQ(onsetFrame(recorded, -90.0), std::nullopt);
  EXPECT_FALSE(recorder.recording());
}

TEST(SinkRecorder, SecondStartWhileRecordingIsRefused) {
  VA_REQUIRE_SOUND_SERVER();
  SinkRecorder recorder;
  ASSERT_EQ(recorder.start(), "");
  EXPECT_EQ(recorder.start(), "the recorder is already recording");
  EXPECT_TRUE(recorder.recording());
}

TEST(SinkRecorder, StopWithoutStartGivesAnEmptyWave) {
  SinkRecorder recorder;
  EXPECT_EQ(recorder.stop().frames(), 0u);
}

// Neither target's recorder drops or repeats fragments: the recording is as
// long as the time it ran, to the sink's 10 ms blocks and the reading period.
TEST(SinkRecorder, RecordingLastsAsLongAsItRan) {
  VA_REQUIRE_SOUND_SERVER();
  SinkRecorder recorder;
  ASSERT_EQ(recorder.start(), "");
  std::this_thread::sleep_for(1000ms);
  const Wave recorded = recorder.stop();
  const double ran = std::chrono::duration<double>(std::chrono::steady_clock::now() - recorder.startedAt()).count();
  EXPECT_NEAR(recorded.seconds(), ran, 0.06);
}
