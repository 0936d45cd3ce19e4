// Windows under Wine: the renderer plays through Wine's DirectSound into the
// private server's null sink, whose monitor the rig records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "PlaybackRig.h"
#include "SignalAnalysis.h"
#include "SinkRecorder.h"
#include "SoundServer.h"
#include "VaAudioRender.h"

namespace va::test {
namespace {

constexpr REFERENCE_TIME ms = 10000;

// The left channel of 16-bit stereo at 44.1 kHz, resampled linearly to the
// sink's rate: the reference the recording is correlated with.
std::vector<float> leftAtSinkRate(const std::vector<BYTE>& pcm) {
  const std::size_t frames = pcm.size() / 4;
  const double step = 44100.0 / SinkRecorder::kRate;
  std::vector<float> out;
  for (double position = 0; position + 1 < static_cast<double>(frames); position += step) {
    const auto i = static_cast<std::size_t>(position);
    std::int16_t a, b;
    std::memcpy(&a, &pcm[i * 4], 2);
    std::memcpy(&b, &pcm[(i + 1) * 4], 2);
    const double f = position - static_cast<double>(i);
    out.push_back(static_cast<float>((a * (1.0 - f) + b * f) / 32768.0));
  }
  return out;
}

// One play of the 2 s stream, recorded from the sink's monitor: the peak of
// the recording's correlation with the source.
double playAndCorrelate(const std::vector<BYTE>& source) {
  PlaybackRig rig;
  EXPECT_EQ("", rig.start());
  if (!rig.filter) return 0.0;
  SinkRecorder recorder;
  EXPECT_EQ("", recorder.start());
  // Wine's capture may take a few hundred ms to deliver its first frames.
  Sleep(500);
  EXPECT_EQ(S_OK, rig.filter->Pause());
  StreamingThread stream(deliverySteps(rig.upstream, cutSamples(source, 1764, rig.type.bytesPerSec()), true));
  Sleep(50);
  rig.runIn(50 * ms);
  if (!stream.finish(8000)) {
    ADD_FAILURE() << "the stream did not finish";
    rig.filter->Stop();
    stream.finish(8000);
    return 0.0;
  }
  for (HRESULT hr : stream.results()) EXPECT_EQ(S_OK, hr);
  EXPECT_TRUE(rig.graph.waitFor(EC_COMPLETE, 100));
  Sleep(1000);  // the server's own latency, which varies from run to run
  const Wave recorded = recorder.stop();
  std::vector<float> left;
  for (std::size_t f = 0; f < recorded.frames(); ++f) left.push_back(recorded.samples[f * recorded.channels]);
  const Correlation c = crossCorrelate(leftAtSinkRate(source), left);
  std::printf("[ measured ] correlation peak %.4f at lag %ld frames (%zu frames recorded)\n", c.peak, c.lag,
              recorded.frames());
  return c.peak;
}

TEST(WinePlayback, TwoSecondsThroughWinesDirectSoundMatchTheSource) {
  VA_REQUIRE_SOUND_SERVER();
  const auto source = pcmPattern(88200);
  // On a loaded machine the sound server now and then stands still for tens
  // of milliseconds (the renderer's log then shows the device 40 ms behind),
  // which cuts a gap into the recording. Such a play is repeated, up to
  // three plays in all; each one's figure is printed.
  double best = 0.0;
  for (int attempt = 0; attempt < 3 && best < 0.99; ++attempt) best = std::max(best, playAndCorrelate(source));
  EXPECT_GE(best, 0.99);
}

}  // namespace
}  // namespace va::test
