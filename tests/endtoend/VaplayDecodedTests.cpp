// vaplay with files that are not RIFF/WAVE, made by sox from the test
// signal: FLAC sample-exact against sox's own decoding, Ogg Vorbis within the
// codec's float tolerance, from a start position, at rate 1.5 with the pitch
// kept; MP3 and Opus to their real end, damaged files, and the WAVE encodings
// that play decoded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "EndToEnd.h"
#include "FadedAudio.h"
#include "SignalAnalysis.h"
#include "Wave.h"

using namespace va::test;

namespace {

bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<BYTE> readRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// sox's decoding of `file` as raw little-endian samples (`as`: sox's
// encoding options), from `startFrame` on.
std::vector<BYTE> soxDecoding(const std::string& file, const std::string& as, std::size_t startFrame = 0) {
  const std::string raw = file + ".raw";
  if (!shell("sox " + file + " -t raw " + as + " -L " + raw + (startFrame ? " trim " + std::to_string(startFrame) + "s" : "")))
    return {};
  return readRaw(raw);
}

std::vector<float> floats(const std::vector<BYTE>& bytes) {
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

// `played` holds `reference` within `tolerance` per sample after the silence
// a device may play before the first sample, then nothing but silence. That
// silence lasts as long as the ring took to start, and the reference may
// itself begin with samples that round to silence (its fade-in starts at 0):
// every length of the played leading silence is tried, the shortest that
// fits is taken.
::testing::AssertionResult playedClose(const std::vector<float>& played, const std::vector<float>& reference,
                                       float tolerance) {
  std::size_t silent = 0;
  while (silent < played.size() && played[silent] == 0.0f) ++silent;
  auto mismatch = [&](std::size_t first) {
    for (std::size_t i = 0; i < reference.size(); ++i)
      if (std::abs(played[first + i] - reference[i]) > tolerance) return i;
    return reference.size();
  };
  std::size_t first = 0;
  std::size_t bad = reference.size();
  for (std::size_t s = 0; s <= silent && s + reference.size() <= played.size(); ++s) {
    bad = mismatch(s);
    first = s;
    if (bad == reference.size()) break;
  }
  if (played.size() < first + reference.size())
    return ::testing::AssertionFailure() << "played " << played.size() - std::min(first, played.size())
                                         << " samples of " << reference.size();
  if (bad < reference.size())
    return ::testing::AssertionFailure() << "sample " << bad << " is " << played[first + bad] << ", sox decodes "
                                         << reference[bad] << " (after " << first << " silent samples)";
  for (std::size_t i = first + reference.size(); i < played.size(); ++i)
    if (played[i] != 0.0f) return ::testing::AssertionFailure() << "sound after the end, at sample " << i - first;
  return ::testing::AssertionSuccess();
}

class VaplayDecoded : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!shell("command -v sox")) GTEST_SKIP() << "sox is not installed (./va setup installs it)";
    dir = scratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  // The test signal in `format`, made into `name` by sox.
  std::string make(const std::string& name, SampleFormat format, unsigned rate, unsigned channels, double seconds,
                   const std::string& soxOptions = "", DWORD mask = 0) {
    const std::string wav = dir + "/" + name + ".wav", file = dir + "/" + name;
    saveWave(wav, makeTestWave(format, rate, channels, std::size_t(seconds * rate), mask));
    EXPECT_TRUE(shell("sox " + wav + " " + soxOptions + " " + file)) << "sox cannot make " << name;
    return file;
  }
  std::string dir;
};

}  // namespace

struct LosslessCase {
  const char* name;
  SampleFormat format;
  unsigned rate, channels;
  DWORD mask;
  const char* decodeAs;
};

TEST_F(VaplayDecoded, FlacPlaysSampleExactAgainstSox) {
  const std::vector<LosslessCase> cases = {
      {"16-bit stereo", SampleFormat::Pcm16, 44100, 2, 0, "-e signed -b 16"},
      {"24-bit stereo", SampleFormat::Pcm24, 48000, 2, 0, "-e signed -b 24"},
      {"16-bit 5.1", SampleFormat::Pcm16, 48000, 6, 0x3F, "-e signed -b 16"},
  };
  for (const LosslessCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string flac = make("in.flac", c.format, c.rate, c.channels, 0.5, "", c.mask);
    const std::vector<BYTE> reference = soxDecoding(flac, c.decodeAs);
    ASSERT_FALSE(reference.empty());
    const RunResult run = runVaplay({flac, "--output", dir + "/out.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    const WaveContents played = readWaveContents(dir + "/out.wav");
    EXPECT_TRUE(playedExactly(played.audio, reference, played.format));
  }
}

TEST_F(VaplayDecoded, FlacFromAStartPositionPlaysFromThere) {
  const std::string flac = make("in.flac", SampleFormat::Pcm16, 44100, 2, 2.0);
  const std::vector<BYTE> tail = soxDecoding(flac, "-e signed -b 16", 44100);
  ASSERT_FALSE(tail.empty());
  const RunResult run = runVaplay({flac, "--start", "1.0", "--output", dir + "/out.wav"});
  ASSERT_EQ(run.status, 0) << run.err;
  const WaveContents played = readWaveContents(dir + "/out.wav");
  EXPECT_TRUE(playedExactly(played.audio, tail, played.format));
}

TEST_F(VaplayDecoded, OggVorbisPlaysAsFloatCloseToSoxsDecoding) {
  // sox decodes Vorbis to 16 bits; vaplay plays the decoder's floats.
  const float tolerance = 2.0f / 32768;
  for (const double start : {0.0, 1.0}) {
    SCOPED_TRACE(start ? "from 1.0 s" : "from the start");
    const std::string ogg = make("in.ogg", SampleFormat::Pcm16, 48000, 2, 2.0);
    const std::vector<BYTE> reference = soxDecoding(ogg, "-e floating-point -b 32", std::size_t(start * 48000));
    ASSERT_FALSE(reference.empty());
    std::vector<std::string> args{ogg, "--output", dir + "/out.wav"};
    if (start) args.insert(args.end(), {"--start", "1.0"});
    const RunResult run = runVaplay(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const WaveContents played = readWaveContents(dir + "/out.wav");
    ASSERT_GE(played.format.size(), 18u);
    EXPECT_EQ(reinterpret_cast<const WAVEFORMATEX*>(played.format.data())->wFormatTag, WAVE_FORMAT_IEEE_FLOAT);
    EXPECT_TRUE(playedClose(floats(played.audio), floats(fadedIn(reference, played.format)), tolerance));
  }
}

TEST_F(VaplayDecoded, FlacAtRateOneAndAHalfShortensAndKeepsThePitch) {
  const unsigned rate = 48000;
  const std::string wav = dir + "/tone.wav", flac = dir + "/tone.flac";
  saveWave(wav, makeToneWave(1000.0, rate, 2, 3 * rate));
  ASSERT_TRUE(shell("sox " + wav + " " + flac));
  const RunResult run = runVaplay({flac, "--rate", "1.5", "--output", dir + "/out.wav"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Wave played = readWav(dir + "/out.wav");
  const double seconds = double(soundingFrames(readWaveContents(dir + "/out.wav").audio, 4)) / rate;
  const double hz = toneFrequency(played.slice(rate / 4, rate).channel(0), rate);
  std::printf("FLAC at rate 1.5: %.4f s of sound from 3 s, tone at %.3f Hz from 1000 Hz\n", seconds, hz);
  EXPECT_NEAR(seconds, 3.0 / 1.5, 0.020);
  EXPECT_NEAR(hz, 1000.0, 1.0);
}

// Frames of sound in `played`: from the first frame that is not silent to
// the last.
std::size_t soundSpan(const std::vector<BYTE>& played, unsigned blockAlign) {
  std::size_t first = 0;
  while (first < played.size() && played[first] == 0) ++first;
  return soundingFrames(played, blockAlign) - first / blockAlign;
}

// libsndfile only estimates an MP3's length; decoding ends where the file
// does. Opus files come from opus-tools, which ./va setup installs with
// sox's MP3 handler.
TEST_F(VaplayDecoded, LossyFilesPlayToTheirRealEnd) {
  struct LossyCase {
    const char* name;
    unsigned rate;
    const char* encoder;  // makes the file from a WAV file
    const char* decoder;  // makes the reference WAV file from it
  };
  const std::vector<LossyCase> cases = {{"in.mp3", 44100, "sox", "sox"}, {"in.opus", 48000, "opusenc --quiet", "opusdec --quiet"}};
  for (const LossyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wav = dir + "/lossy.wav", file = dir + "/" + c.name, reference = dir + "/reference.wav";
    saveWave(wav, makeTestWave(SampleFormat::Pcm16, c.rate, 2, std::size_t(1.5 * c.rate)));
    ASSERT_TRUE(shell(std::string(c.encoder) + " " + wav + " " + file))
        << "cannot make " << c.name << ": ./va setup installs libsox-fmt-mp3 and opus-tools";
    ASSERT_TRUE(shell(std::string(c.decoder) + " " + file + " " + reference));
    const std::size_t referenceFrames = readWaveContents(reference).audio.size() / 4;
    const RunResult run = runVaplay({file, "--output", dir + "/out.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const WaveContents played = readWaveContents(dir + "/out.wav");
    ASSERT_GE(played.format.size(), 18u);
    const unsigned align = reinterpret_cast<const WAVEFORMATEX*>(played.format.data())->nBlockAlign;
    const double ours = double(soundSpan(played.audio, align)) / c.rate;
    const double theirs = double(referenceFrames) / c.rate;
    std::printf("%s: %.4f s played, its own decoder gives %.4f s\n", c.name, ours, theirs);
    EXPECT_NEAR(ours, theirs, 0.030);
  }
}

// One FLAC frame made unreadable in different ways: the decoder skips it by
// itself, or stops and is started again past it. Either way the rest plays.
TEST_F(VaplayDecoded, ADamagedFlacPlaysWhatDecodesAndSaysSoOnce) {
  const unsigned rate = 44100;
  const std::string flac = make("in.flac", SampleFormat::Pcm16, rate, 2, 2.0);
  std::vector<BYTE> intact = readRaw(flac);
  ASSERT_GT(intact.size(), 4000u);
  struct Damage {
    const char* name;
    double at;  // where in the file, as a share of its size
    std::size_t bytes;
  };
  const std::vector<Damage> cases = {{"a frame's header", 0.25, 4}, {"inside a frame", 0.5, 40}, {"near the end", 0.9, 4}};
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<BYTE> damaged = intact;
    const std::size_t at = std::size_t(c.at * double(damaged.size()));
    for (std::size_t i = at; i < at + c.bytes; ++i) damaged[i] ^= 0xFF;
    const std::string file = dir + "/damaged.flac";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(damaged.data()), std::streamsize(damaged.size()));
    const RunResult run = runVaplay({file, "--output", dir + "/out.wav"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find("vaplay: " + file + " is damaged: from 0:"), std::string::npos) << run.err;
    // What was skipped plays as silence; the test signal has no silent frame.
    const std::vector<BYTE> played = readWaveContents(dir + "/out.wav").audio;
    std::size_t first = 0, silent = 0;
    while (first + 4 <= played.size() && !(played[first] | played[first + 1] | played[first + 2] | played[first + 3]))
      first += 4;
    const std::size_t span = soundSpan(played, 4);
    for (std::size_t f = 0; f < span; ++f)
      silent += std::all_of(&played[first + 4 * f], &played[first + 4 * f + 4], [](BYTE b) { return b == 0; });
    const double share = double(span - silent) / (2.0 * rate);
    std::printf("damaged FLAC, %s: %.1f %% of the frames played, %zu skipped as silence\n", c.name, 100 * share, silent);
    EXPECT_GE(share, 0.90);
  }
}

TEST_F(VaplayDecoded, AFileWithoutAudioThatDecodesIsRefused) {
  // The FLAC header promises two seconds; nothing but zeros follows it.
  const std::string flac = make("in.flac", SampleFormat::Pcm16, 44100, 2, 2.0);
  std::vector<BYTE> bytes = readRaw(flac);
  const BYTE sync[] = {0xFF, 0xF8};
  const auto firstFrame = std::search(bytes.begin(), bytes.end(), std::begin(sync), std::end(sync));
  ASSERT_NE(firstFrame, bytes.end());
  std::fill(firstFrame, bytes.end(), BYTE(0));
  const std::string file = dir + "/empty.flac";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  const RunResult run = runVaplay({file, "--output", dir + "/out.wav"});
  EXPECT_EQ(run.status, 4) << run.err;
  EXPECT_NE(run.err.find("no audio that can be decoded"), std::string::npos) << run.err;
}

// RIFF/WAVE encodings the renderer does not take play through libsndfile.
TEST_F(VaplayDecoded, WaveEncodingsTheRendererRefusesPlayDecoded) {
  struct EncodingCase {
    const char* soxOptions;
    WORD playedTag;
  };
  const std::vector<EncodingCase> cases = {{"-e u-law", WAVE_FORMAT_PCM},
                                           {"-e a-law", WAVE_FORMAT_PCM},
                                           {"-e ima-adpcm", WAVE_FORMAT_PCM},
                                           {"-e floating-point -b 64", WAVE_FORMAT_IEEE_FLOAT}};
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.soxOptions);
    const std::string file = make("encoded.wav", SampleFormat::Pcm16, 22050, 2, 0.5, c.soxOptions);
    const RunResult run = runVaplay({file, "--output", dir + "/out.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    const WaveContents played = readWaveContents(dir + "/out.wav");
    ASSERT_GE(played.format.size(), 18u);
    const auto& format = *reinterpret_cast<const WAVEFORMATEX*>(played.format.data());
    EXPECT_EQ(format.wFormatTag, c.playedTag);
    // ADPCM's last block may be padded.
    EXPECT_NEAR(double(soundSpan(played.audio, format.nBlockAlign)), 0.5 * 22050, 600.0);
  }
}
