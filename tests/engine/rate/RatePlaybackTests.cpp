// The stretched audio as played, on both targets: a 1 kHz tone at rates 0.5
// to 2.0 keeps its pitch and lasts 1 / rate of the input, queued seamlessly;
// volume and balance as heard; the wave dump of what was received.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ModuleLayout.h"
#include "PlaybackRig.h"
#include "PlayedAudio.h"
#include "RateFixture.h"
#include "RiffReader.h"
#include "SignalAnalysis.h"
#include "SoundServer.h"
#include "TimeStretchHQ.h"
#include "LogParameter.h"
#include "va_module_paths.h"

namespace va::test {
namespace {

constexpr REFERENCE_TIME ms = 10000;
constexpr unsigned kRate = 48000;
constexpr std::size_t kSampleFrames = 960;  // 20 ms: no stretched sample outgrows the ring
constexpr double kToneHz = 1000.0;
constexpr double kThresholdDb = -30.0;

struct Played {
  std::vector<HRESULT> results;
  Wave wave;
  std::size_t runs = 0;
  std::string log;
};

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::optional<std::size_t> lastFrame(const Wave& wave, double thresholdDb) {
  const float threshold = static_cast<float>(std::pow(10.0, thresholdDb / 20.0));
  for (std::size_t f = wave.frames(); f-- > 0;)
    for (unsigned c = 0; c < wave.channels; ++c)
      if (std::fabs(wave.samples[f * wave.channels + c]) >= threshold) return f;
  return std::nullopt;
}

class RatePlayback : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!virtualDeviceAvailable()) VA_REQUIRE_SOUND_SERVER();
    // The renderer finds the signal-processing module beside the loaded
    // renderer module.
    layout = std::make_unique<ModuleLayout>();
    ASSERT_EQ("", layout->error());
    logPath = std::string("rate_playback_") + safeName(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".txt";
    std::remove(logPath.c_str());
  }
  void TearDown() override {
    if (!HasFailure()) std::remove(logPath.c_str());
  }

  // Makes the renderer with its log (and a wave dump when `dumpPath` is set).
  std::string startRig(PlaybackRig& rig, const std::string& dumpPath = "") {
    return withLogParameter(logPath, [&] { return rig.start(pcmType(2, kRate, 16)); }, dumpPath);
  }

  // Plays the bytes as one segment at `rate`, time-stamped in output time as
  // an upstream does after a rate change, and waits for the end of stream.
  // Running first, as after a rate change during playback; or queued while
  // paused and then run, as a graph starts playing.
  Played play(PlaybackRig& rig, const std::vector<BYTE>& bytes, double rate, bool runFirst = true) {
    Played result;
    const std::unique_ptr<PlayedAudio> recorder = PlayedAudio::forDevice(rig.device(), PlayedAudio::SilentRuns::Drop);
    if (std::string error = recorder->start(); !error.empty()) {
      ADD_FAILURE() << error;
      return result;
    }
    // A sound server's sink is recorded through Wine's capture, which takes
    // a few hundred ms to deliver its first frames.
    if (rig.device() != "virtual") Sleep(500);
    rig.graph.clear();
    EXPECT_EQ(S_OK, rig.filter->Pause());
    if (runFirst) rig.runIn(300 * ms);
    EXPECT_EQ(S_OK, rig.pin->NewSegment(0, bytesToTime(bytes.size(), rig.type.bytesPerSec()), rate));
    const auto bytesPerSecInOutputTime = static_cast<DWORD>(std::lround(rig.type.bytesPerSec() * rate));
    const auto samples = cutSamples(bytes, kSampleFrames * 4, bytesPerSecInOutputTime);
    StreamingThread stream(deliverySteps(rig.upstream, samples, true));
    if (!runFirst) {
      // The ring fills and the delivery blocks before the graph runs.
      Sleep(100);
      rig.runIn(50 * ms);
    }
    const double seconds = static_cast<double>(bytes.size()) / rig.type.bytesPerSec() / rate;
    if (!stream.finish(static_cast<DWORD>(seconds * 1000) + 5000)) {
      rig.filter->Stop();
      stream.finish(5000);
      ADD_FAILURE() << "the stream did not finish";
    }
    result.results = stream.results();
    // The server's own latency, which varies from run to run.
    if (rig.device() != "virtual") Sleep(1000);
    result.wave = recorder->stop();
    result.runs = recorder->runs();
    EXPECT_EQ(S_OK, rig.filter->Stop());
    result.log = readText(logPath);
    return result;
  }

  std::unique_ptr<ModuleLayout> layout;
  std::string logPath;
};

struct ToneCase {
  double rate;
  bool runFirst;
};

class StretchedTone : public RatePlayback, public ::testing::WithParamInterface<ToneCase> {};

// What the stretcher itself makes of the samples, run here on its own: the
// reference for what the renderer should have played.
struct Reference {
  std::size_t frames = 0;
  std::optional<std::size_t> first;  // first and last frame that is not silent
  std::optional<std::size_t> last;
};

Reference stretchOffline(const std::vector<BYTE>& bytes, double rate) {
  Reference reference;
  const std::string dll = ModuleLayout::builtModuleFolder() + va::platform::signalModuleName();
  auto stretcher = CreateTimeStretchHQ(2, kRate, 1.0 / rate, dll.c_str());
  EXPECT_TRUE(stretcher) << "no stretcher from " << dll;
  if (!stretcher) return reference;
  TAudioSamples in(2, 0), out(2, 0);
  std::vector<std::int16_t> frames;
  for (std::size_t offset = 0; offset < bytes.size(); offset += kSampleFrames * 4) {
    const std::size_t count = std::min(kSampleFrames, (bytes.size() - offset) / 4);
    in.AppendInterleaved(static_cast<int>(count), &bytes[offset], STInt16);
    stretcher->Process(in, out);
    const int n = out.GetNumOfFrames();
    std::vector<std::int16_t> chunk(static_cast<std::size_t>(n) * 2);
    if (n > 0) out.ExtractInterleaved(chunk.data(), STInt16, n);
    frames.insert(frames.end(), chunk.begin(), chunk.end());
  }
  // As the renderer does: the frames before the first input frame's place
  // are dropped, and the end of the stream brings out the tail.
  stretcher->Flush(out);
  std::vector<std::int16_t> tail(static_cast<std::size_t>(out.GetNumOfFrames()) * 2);
  if (!tail.empty()) out.ExtractInterleaved(tail.data(), STInt16, out.GetNumOfFrames());
  frames.insert(frames.end(), tail.begin(), tail.end());
  const std::size_t latency = std::min<std::size_t>(2 * stretcher->GetLatency(), frames.size());
  frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(latency));
  reference.frames = frames.size() / 2;
  for (std::size_t f = 0; f < reference.frames; ++f) {
    if (frames[2 * f] == 0 && frames[2 * f + 1] == 0) continue;
    if (!reference.first) reference.first = f;
    reference.last = f;
  }
  return reference;
}

// What one playing of the tone sounded like, against the stretcher's own
// output.
struct ToneHeard {
  double playedSeconds = 0;
  double heard = 0;
  double hz = 0;
  double quietest = 0;
};

std::optional<ToneHeard> listen(const Played& played, const Reference& reference) {
  const double silent = -96.0;  // below one step of 16-bit audio (-90.3 dB)
  const auto first = onsetFrame(played.wave, silent);
  const auto last = lastFrame(played.wave, silent);
  if (!first || !last || *last - *first < 19200) return std::nullopt;
  ToneHeard tone;
  tone.heard = static_cast<double>(*last - *first + 1) / kRate;
  tone.playedSeconds = tone.heard + static_cast<double>(*reference.first) / kRate;
  const auto left = played.wave.channel(0);
  tone.hz = toneFrequency(std::span(left).subspan(*first + 4800, *last - *first - 9600), kRate);
  for (std::size_t f = *first + 2400; f + 240 < *last - 2400; f += 120)
    tone.quietest = std::min(tone.quietest, rmsDb(std::span(left).subspan(f, 240)) -
                                                rmsDb(std::span(left).subspan(*first + 4800, 9600)));
  std::printf("[ measured ] frames: played first %zu last %zu of %zu; stretcher first %zu last %zu of %zu\n", *first,
              *last, played.wave.frames(), *reference.first, *reference.last, reference.frames);
  return tone;
}

TEST_P(StretchedTone, KeepsItsPitchAndLastsOneOverTheRate) {
  const double rate = GetParam().rate;
  PlaybackRig rig;
  ASSERT_EQ("", startRig(rig));
  constexpr std::size_t kInputFrames = 72000;  // 1.5 s
  const std::vector<BYTE> input = toneBytes(kToneHz, kRate, 2, kInputFrames);

  // The stretcher's output lasts 1 / rate of the input: the renderer drops
  // its latency at the start and plays its tail at the end of the stream.
  const Reference reference = stretchOffline(input, rate);
  ASSERT_TRUE(reference.first && reference.last);
  const double expected = kInputFrames / double(kRate) / rate;
  EXPECT_NEAR(expected, reference.frames / double(kRate), 0.020);
  const double stretched = static_cast<double>(*reference.last - *reference.first + 1) / kRate;

  // A recorded null sink under load now and then misses a 10 ms block of
  // what was played (the virtual device's record is exact and counts its
  // play runs): there the tone plays up to three times and the best
  // playing is judged.
  Played played;
  std::optional<ToneHeard> tone;
  for (int attempt = 0; attempt < 3; ++attempt) {
    played = play(rig, input, rate, GetParam().runFirst);
    tone = listen(played, reference);
    if (played.runs || HasFatalFailure()) break;
    if (tone && tone->quietest > kThresholdDb && std::fabs(stretched - tone->heard) < 0.012) break;
    std::printf("[ measured ] playing %d: %s; once more\n", attempt + 1, tone ? "a gap" : "nothing heard");
  }
  for (HRESULT hr : played.results) EXPECT_EQ(S_OK, hr);
  ASSERT_GT(countLines(played.log, "Receive: "), 0u) << "no log from " << logPath;
  EXPECT_EQ(0u, countLines(played.log, "error: invalid time stamp")) << played.log;
  EXPECT_GT(countLines(played.log, "stretch: outsamples="), 0u) << "the audio was not stretched";
  ASSERT_TRUE(tone) << "nothing was heard";

  std::printf("[ measured ] rate %.2f: %.4f s played (%.4f s input / rate), heard span %.4f s for %.4f s stretched, "
              "%.3f Hz, quietest 5 ms %.1f dB, %zu play runs\n",
              rate, tone->playedSeconds, expected, tone->heard, stretched, tone->hz, tone->quietest, played.runs);
  // All of it was played, in one piece: the span from the first to the last
  // sound is the reference's, and then the grains around the last input
  // frame, which the stretcher's own flush cuts off, decay.
  const double decay = RateBridge::kTailDecayMs / 1000.0;
  EXPECT_GE(tone->playedSeconds, expected - 0.020);
  EXPECT_LE(tone->playedSeconds, expected + decay + 0.020);
  // A recorded null sink renders in 10 ms blocks, so its edges may move by
  // up to a block; the virtual device's record is exact to the frame.
  EXPECT_GE(tone->heard, stretched - 0.012);
  EXPECT_LE(tone->heard, stretched + decay + 0.012);
  EXPECT_NEAR(kToneHz, tone->hz, 1.0);
  // No gap: no 5 ms stretch falls far below the tone's level.
  EXPECT_GT(tone->quietest, kThresholdDb);
  // Where the device tells, the stretched audio played as one run: no
  // underrun stopped the ring in between.
  if (played.runs) EXPECT_EQ(1u, played.runs);
}

INSTANTIATE_TEST_SUITE_P(, StretchedTone,
                         ::testing::Values(ToneCase{0.5, true}, ToneCase{1.5, true}, ToneCase{2.0, true},
                                           ToneCase{0.5, false}, ToneCase{1.5, false}, ToneCase{2.0, false}),
                         [](const auto& info) {
                           return "Rate" + std::to_string(int(info.param.rate * 100)) +
                                  (info.param.runFirst ? "Running" : "QueuedWhilePaused");
                         });

// A click every 250 ms, time-stamped in output time: each click plays at
// its time stamp, 1 / rate of its input time, within 2 ms, measured from
// the first click. On the virtual device, whose record starts with the
// stream's first frame, the first click is there too: the stretcher's
// latency is not heard as a delay. The train starts 20 ms into the stream,
// after the fade-in of the start of sound.
class ClickTrainTiming : public RatePlayback, public ::testing::WithParamInterface<double> {};

TEST_P(ClickTrainTiming, EachClickPlaysWhereItsTimeStampAndTheRatePutIt) {
  const double rate = GetParam();
  PlaybackRig rig;
  ASSERT_EQ("", startRig(rig));
  constexpr std::size_t kFrames = kRate * 3 / 2;
  constexpr std::size_t kSpacing = kRate / 4;
  constexpr std::size_t kFirst = kRate / 50;
  std::vector<BYTE> input(kFrames * 4, 0);
  for (std::size_t at = kFirst; at < kFrames; at += kSpacing)
    for (int c = 0; c < 2; ++c) {
      const std::int16_t click = 26214;  // 0.8
      std::memcpy(&input[at * 4 + c * 2], &click, 2);
    }
  struct Heard {
    std::size_t anchor = 0;
    std::vector<double> errors;  // frames, for each click after the first
  };
  auto listenForClicks = [&](const Played& played) -> std::optional<Heard> {
    const std::vector<float> left = played.wave.channel(0);
    const auto first = onsetFrame(played.wave, -20.0);
    if (!first) return std::nullopt;
    auto peakNear = [&](double place) {
      const auto from = static_cast<std::size_t>(std::max(0.0, place - kRate / 100.0));
      const std::size_t to = std::min(left.size(), static_cast<std::size_t>(place + kRate / 100.0));
      std::size_t at = from;
      for (std::size_t i = from; i < to; ++i)
        if (std::fabs(left[i]) > std::fabs(left[at])) at = i;
      return at;
    };
    Heard heard;
    heard.anchor = peakNear(static_cast<double>(*first));
    for (std::size_t at = kSpacing; kFirst + at < kFrames; at += kSpacing) {
      const double expected = static_cast<double>(heard.anchor) + static_cast<double>(at) / rate;
      if (expected + kRate / 100.0 >= left.size()) break;
      heard.errors.push_back(static_cast<double>(peakNear(expected)) - expected);
    }
    return heard;
  };
  auto worstOf = [](const Heard& heard) {
    double worst = 0;
    for (double e : heard.errors) worst = std::max(worst, std::fabs(e));
    return worst;
  };

  // A recorded null sink under load now and then misses a 10 ms block of
  // what was played, which moves every later click: there the train plays
  // up to three times and the best playing is judged. The virtual device's
  // record is exact.
  Played played;
  std::optional<Heard> heard;
  for (int attempt = 0; attempt < 3; ++attempt) {
    played = play(rig, input, rate);
    heard = listenForClicks(played);
    if (played.runs || HasFatalFailure() || (heard && worstOf(*heard) <= kRate / 500.0)) break;
    std::printf("[ measured ] playing %d: %s; once more\n", attempt + 1, heard ? "a click misplaced" : "nothing heard");
  }
  for (HRESULT hr : played.results) EXPECT_EQ(S_OK, hr);
  ASSERT_TRUE(heard) << "nothing was heard";
  if (played.runs)
    EXPECT_LE(std::fabs(static_cast<double>(heard->anchor) - kFirst / rate), kRate / 500.0)
        << "the first click, from the stream's first frame";
  for (std::size_t k = 0; k < heard->errors.size(); ++k)
    EXPECT_LE(std::fabs(heard->errors[k]), kRate / 500.0) << "click " << k + 1 << " after the first";
  std::printf("[ measured ] rate %.2f: first click at played frame %zu, %zu clicks after it, worst %.2f ms off\n", rate,
              heard->anchor, heard->errors.size(), worstOf(*heard) * 1000.0 / kRate);
  EXPECT_GE(heard->errors.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(, ClickTrainTiming, ::testing::Values(0.5, 0.8, 1.25, 1.5, 2.0),
                         [](const auto& info) { return "Rate" + std::to_string(int(info.param * 100)); });

TEST_F(RatePlayback, RatesOutsideTheWindowRefuseEverySample) {
  PlaybackRig rig;
  ASSERT_EQ("", startRig(rig));
  for (double rate : {0.49, 2.01}) {
    ASSERT_EQ(S_OK, rig.filter->Pause());
    ASSERT_EQ(S_OK, rig.pin->NewSegment(0, 0, rate));
    for (const auto& sample : cutSamples(toneBytes(kToneHz, kRate, 2, 9600), kSampleFrames * 4, 192000))
      EXPECT_EQ(S_FALSE, rig.upstream.deliver(sample)) << rate;
    ASSERT_EQ(S_OK, rig.filter->Stop());
  }
  EXPECT_EQ(0u, countLines(readText(logPath), "stretch1: "));
}

// At rate 1.0 the played audio is the tone as delivered, with no stretcher.
TEST_F(RatePlayback, RateOnePlaysTheToneUnstretched) {
  PlaybackRig rig;
  ASSERT_EQ("", startRig(rig));
  const Played played = play(rig, toneBytes(kToneHz, kRate, 2, 48000), 1.0);
  EXPECT_EQ(0u, countLines(played.log, "Trying to load ValoIPP from: "));
  EXPECT_EQ(0u, countLines(played.log, "stretch"));
  const auto first = onsetFrame(played.wave, kThresholdDb);
  const auto last = lastFrame(played.wave, kThresholdDb);
  ASSERT_TRUE(first && last);
  EXPECT_NEAR(1.0, static_cast<double>(*last - *first + 1) / kRate, 0.005);
}

// S/PDIF-wrapped AC-3 has no sample type: at any rate in the window it is
// played byte for byte, never stretched.
TEST_F(RatePlayback, SpdifAc3PassesUnchangedAtRateOneAndAHalf) {
  va::platform::VirtualSoundOptions options;
  options.iec61937 = true;
  PlaybackRig rig(options);
  WaveType ac3 = pcmType(2, kRate, 16);
  ac3.wave().wFormatTag = WAVE_FORMAT_DOLBY_AC3_SPDIF;
  ac3.mt.subtype = MEDIASUBTYPE_DOLBY_AC3_SPDIF;
  const std::string started = withLogParameter(logPath, [&] { return rig.start(ac3); });
  if (started.rfind("connection failed", 0) == 0) GTEST_SKIP() << "this sound device takes no S/PDIF AC-3: " << started;
  ASSERT_EQ("", started);
  const std::vector<BYTE> source = pcmPattern(24000);
  const Played played = play(rig, source, 1.5);
  for (HRESULT hr : played.results) EXPECT_EQ(S_OK, hr);
  EXPECT_EQ(0u, countLines(played.log, "stretch1: "));
  ASSERT_GE(played.wave.samples.size(), source.size() / 2);
  std::size_t differences = 0;
  for (std::size_t i = 0; i < source.size() / 2; ++i) {
    std::int16_t value;
    std::memcpy(&value, &source[2 * i], 2);
    if (played.wave.samples[i] != static_cast<float>(value / 32768.0)) ++differences;
  }
  EXPECT_EQ(0u, differences) << "of " << source.size() / 2 << " values";
}

struct LevelCase {
  const char* name;
  LONG volume;
  LONG balance;
  double leftDb;  // relative to the tone as delivered
  double rightDb;
};

class PlayedLevel : public RatePlayback, public ::testing::WithParamInterface<LevelCase> {};

// Set while stopped, the values reach the buffer of the next Pause; set
// again while paused, they reach the current buffer; and they stay for every
// later buffer.
TEST_P(PlayedLevel, FollowsVolumeAndBalance) {
  const LevelCase c = GetParam();
  PlaybackRig rig;
  ASSERT_EQ("", startRig(rig));
  ComPtr<IBasicAudio> audio;
  ASSERT_EQ(S_OK, rig.filter.queryInterface(IID_IBasicAudio, audio));
  ASSERT_EQ(S_OK, audio->put_Volume(c.volume));
  ASSERT_EQ(S_OK, audio->put_Balance(c.balance));
  const std::vector<BYTE> tone = toneBytes(kToneHz, kRate, 2, 48000);
  const double sourceDb = rmsDb(fromMono(sine(kToneHz, kRate, 48000), kRate, 1).samples);
  auto levels = [&](const Played& played) {
    const auto first = onsetFrame(played.wave, -60.0);
    const auto last = lastFrame(played.wave, -60.0);
    EXPECT_TRUE(first && last) << "nothing was heard";
    if (!first || !last) return std::vector<double>{0.0, 0.0};
    auto middle = played.wave.slice(*first + 4800, *last - *first - 9600);
    auto db = channelRmsDb(middle);
    for (double& d : db) d -= sourceDb;
    return db;
  };
  for (int round = 0; round < 2; ++round) {
    const Played played = play(rig, tone, 1.0);
    const auto db = levels(played);
    std::printf("[ measured ] %s round %d: left %.2f dB, right %.2f dB\n", c.name, round, db[0], db[1]);
    EXPECT_NEAR(c.leftDb, db[0], 0.5) << "round " << round;
    EXPECT_NEAR(c.rightDb, db[1], 0.5) << "round " << round;
    // Paused again, the values go to the current buffer: same answer.
    ASSERT_EQ(S_OK, rig.filter->Pause());
    EXPECT_EQ(S_OK, audio->put_Volume(c.volume));
    EXPECT_EQ(S_OK, audio->put_Balance(c.balance));
    ASSERT_EQ(S_OK, rig.filter->Stop());
  }
}

INSTANTIATE_TEST_SUITE_P(, PlayedLevel,
                         ::testing::Values(LevelCase{"Volume20dBDown", -2000, 0, -20.0, -20.0},
                                           LevelCase{"Volume10dBDown", -1000, 0, -10.0, -10.0},
                                           LevelCase{"BalanceLeft", 0, -2000, 0.0, -20.0},
                                           LevelCase{"BalanceRight", -600, 1000, -16.0, -6.0}),
                         [](const auto& info) { return std::string(info.param.name); });

std::string dumpPath(const std::string& name) {
  std::filesystem::create_directories("dumps");
  return "dumps/" + name + ".wav";
}

// The dump holds what was received, not what was played.
TEST_F(RatePlayback, WaveDumpHoldsTheUnstretchedInput) {
  const std::string path = dumpPath("rate_1_5");
  const std::vector<BYTE> tone = toneBytes(kToneHz, kRate, 2, 24000);
  {
    PlaybackRig rig;
    ASSERT_EQ("", startRig(rig, path));
    play(rig, tone, 1.5);
  }
  const RiffFile file = readRiff(path);
  ASSERT_EQ(2u, file.chunks.size());
  EXPECT_EQ("fmt ", file.chunks[0].id);
  EXPECT_EQ(18u, file.chunks[0].size);
  EXPECT_EQ(tone, file.chunks[1].data);
}

TEST_F(RatePlayback, WaveDumpOfARendererThatReceivedNothingIsEmpty) {
  const std::string path = dumpPath("nothing_received");
  {
    PlaybackRig rig;
    ASSERT_EQ("", startRig(rig, path));
  }
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(0u, std::filesystem::file_size(path));
}

}  // namespace
}  // namespace va::test
