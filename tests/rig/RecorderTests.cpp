// The sink recorder against a native libpulse player on the private server.
#include <gtest/gtest.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <numbers>
#include <thread>

#include "SignalAnalysis.h"
#include "SinkRecorder.h"
#include "SoundServer.h"

using namespace va::test;
using namespace std::chrono_literals;

namespace {

// A tone with 5 ms raised-cosine edges: a sharp onset and a single best lag.
Wave fadedTone(double hz, double seconds, double amplitude) {
  Wave wave = makeTone(hz, SinkRecorder::kRate, SinkRecorder::kChannels, std::size_t(seconds * SinkRecorder::kRate),
                       amplitude);
  // 5 ms in frames. The wave must be at least this long, or the index counted back from the end
  // would wrap below zero.
  const std::size_t edge = SinkRecorder::kRate / 200, frames = wave.frames();
  for (std::size_t i = 0; i < edge; ++i) {
    // The gain rises from 0 at i = 0 through 0.5 at half the edge to almost 1, and is applied to
    // mirrored frames at both ends. The very first and last frames therefore become zero.
    const float g = float(0.5 - 0.5 * std::cos(std::numbers::pi * double(i) / double(edge)));
    for (unsigned c = 0; c < wave.channels; ++c) {
      wave.samples[i * wave.channels + c] *= g;
      wave.samples[(frames - 1 - i) * wave.channels + c] *= g;
    }
  }
  return wave;
}

// Plays a wave to the end through a libpulse playback stream on PULSE_SINK.
std::string play(const Wave& wave) {
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, wave.rate, std::uint8_t(wave.channels)};
  // When the variable is unset this is null, which lets the server choose its default sink.
  const char* sink = std::getenv("PULSE_SINK");
  int error = 0;
  pa_simple* stream =
      pa_simple_new(nullptr, "va-tests", PA_STREAM_PLAYBACK, sink, "rig tone", &spec, nullptr, nullptr, &error);
  if (!stream) return std::string("cannot play to the sound server: ") + pa_strerror(error);
  std::string result;
  // The write returns once the data is buffered, so the drain waits until it has been played;
  // freeing the stream earlier would cut off the tail. A failed write skips the drain, and error
  // keeps its code.
  if (pa_simple_write(stream, wave.samples.data(), wave.samples.size() * sizeof(float), &error) < 0 ||
      pa_simple_drain(stream, &error) < 0)
    result = std::string("playback failed: ") + pa_strerror(error);
  pa_simple_free(stream);
  return result;
}

}  // namespace

TEST(SinkRecorder, RecordsWhatANativePlayerPlays) {
  VA_REQUIRE_SOUND_SERVER();
  SinkRecorder recorder;
  ASSERT_EQ(recorder.start(), "") << "server " << soundServerAddress();
  // Leaves silence ahead of the tone, so that the onset stands out from the start of the
  // recording.
  std::this_thread::sleep_for(200ms);

  const Wave tone = fadedTone(440.0, 1.0, 0.5);
  // Taken before the stream is opened, so the reported offset includes connecting to the server.
  const auto playStart = std::chrono::steady_clock::now();
  ASSERT_EQ(play(tone), "");
  std::this_thread::sleep_for(200ms);
  const Wave recorded = recorder.stop();

  ASSERT_EQ(recorded.rate, SinkRecorder::kRate);
  ASSERT_EQ(recorded.channels, SinkRecorder::kChannels);
  // The two pauses and the tone add up to 1.4 s; the bound leaves 0.2 s of slack.
  ASSERT_GT(recorded.seconds(), 1.2);
  const auto onset = onsetFrame(recorded, -60.0);
  ASSERT_TRUE(onset) << "the recording is silent";

  const auto reference = tone.channel(0);
  for (unsigned c = 0; c < recorded.channels; ++c) {
    const auto channel = recorded.channel(c);
    const auto match = crossCorrelate(reference, channel);
    EXPECT_GE(match.peak, 0.99) << "channel " << c;
    // The fade-in's first sample is below the onset threshold.
    EXPECT_NEAR(double(match.lag), double(*onset), 10.0) << "channel " << c;
    // Cuts out the span where the reference matched, at the same length, so the silence around the
    // tone does not lower the level and both sides include the same fades.
    const auto played = recorded.slice(std::size_t(match.lag), tone.frames()).channel(c);
    EXPECT_NEAR(toneFrequency(played, recorded.rate), 440.0, 0.1);
    EXPECT_NEAR(rmsDb(played), rmsDb(reference), 0.1);
    std::cout << "[ rig      ] channel " << c << ": correlation " << match.peak << ", level "
              << rmsDb(played) - rmsDb(reference) << " dB off, " << toneFrequency(played, recorded.rate) << " Hz\n";
  }

  const double sinceStartMs = std::chrono::duration<double, std::milli>(playStart - recorder.startedAt()).count();
  // Both figures count from the recorder's start, so their difference is the playback delay: play
  // called at 210 ms and a tone at 260 ms give 50 ms.
  const double onsetMs = 1000.0 * double(*onset) / recorded.rate;
  std::cout << "[ rig      ] recorder start to play start " << sinceStartMs << " ms, tone at " << onsetMs
            << " ms of the recording: playback offset " << onsetMs - sinceStartMs << " ms\n";
  // Puts the figure into the test report as well as the console.
  RecordProperty("playback_offset_ms", std::to_string(onsetMs - sinceStartMs));
  // Generous: the figure is reported, the bound only catches a lost timeline.
  EXPECT_GT(onsetMs - sinceStartMs, -50.0);
  EXPECT_LT(onsetMs - sinceStartMs, 500.0);
}
