// The libsndfile reader on files sox makes: the format it hands out for
// each kind of file, frames read in any order equal to sox's own decoding,
// the end of the file, and files it refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "SoundFileReader.h"

using va::host::SoundFileReader;
using va::host::SoundSample;

namespace {

// Makes a directory for one test; the random number keeps processes running the same test apart.
std::string scratch(const std::string& name) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("host_soundfile_" + name + "_" + std::to_string(std::random_device{}()));
  std::filesystem::create_directories(dir);
  return dir.string();
}

// True only when the shell reports exit status 0; what the command prints is thrown away.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A file that cannot be opened gives an empty vector, which the size check in the caller then
// catches.
std::vector<BYTE> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One kind of file: how sox makes it, how sox decodes it to the raw reference, and the sample type
// and wave format the reader has to report for it.
struct FileCase {
  const char* name;
  const char* extension;
  const char* make;       // sox options for the file
  const char* decode;     // sox options for the raw reference
  SoundSample sample;
  WORD tag, bits, channels;
};

}  // namespace

class SoundFile : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!run("command -v sox")) GTEST_SKIP() << "sox is not installed (./va setup installs it)";
    dir = scratch(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override {
    // TearDown also runs after a skip in SetUp, when no directory was made and dir is still empty.
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  std::string dir;
};

TEST_F(SoundFile, HandsOutWhatTheFileHoldsAndReadsLikeSoxInAnyOrder) {
  const std::vector<FileCase> cases = {
      {"FLAC 16-bit stereo", "flac", "-r 44100 -c 2 -b 16", "-e signed -b 16", SoundSample::Pcm16,
       WAVE_FORMAT_PCM, 16, 2},
      {"FLAC 24-bit mono", "flac", "-r 48000 -c 1 -b 24", "-e signed -b 24", SoundSample::Pcm24, WAVE_FORMAT_PCM, 24,
       1},
      {"FLAC 16-bit 5.1", "flac", "-r 48000 -c 6 -b 16", "-e signed -b 16", SoundSample::Pcm16,
       WAVE_FORMAT_EXTENSIBLE, 16, 6},
      {"Ogg Vorbis stereo", "ogg", "-r 48000 -c 2", "-e floating-point -b 32", SoundSample::Float32,
       WAVE_FORMAT_IEEE_FLOAT, 32, 2},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir + "/in." + c.extension, raw = dir + "/ref.raw";
    ASSERT_TRUE(run(std::string("sox -n ") + c.make + " " + file + " synth 2 sine 300 sine 500 sine 700 vol 0.5"));
    // The reference is headerless little-endian audio in the sample type the reader should hand
    // out, so the two can be compared by byte offset.
    ASSERT_TRUE(run("sox " + file + " -t raw " + c.decode + " -L " + raw));
    const std::vector<BYTE> reference = readAll(raw);

    SoundFileReader reader;
    ASSERT_EQ(reader.open(file), "");
    EXPECT_EQ(reader.info().sample, c.sample);
    const WAVEFORMATEX& wave = reader.layout().wave();
    EXPECT_EQ(wave.wFormatTag, c.tag);
    EXPECT_EQ(wave.wBitsPerSample, c.bits);
    EXPECT_EQ(wave.nChannels, c.channels);
    const std::uint32_t align = reader.layout().blockAlign();
    // Has to hold before the reads below, because frames is sized from the reference but filled by
    // the reader's frame numbers.
    ASSERT_EQ(reader.layout().frames() * align, reference.size());

    // Backwards, then a jump ahead, then on to the end and past it.
    std::vector<BYTE> frames(reference.size());
    const std::uint64_t total = reader.layout().frames();
    // The four ranges cover each frame once, out of order. For 96000 frames (2 s at 48000 Hz) they
    // are 48000 to 72000, 0 to 24000, 24000 to 48000 and 72000 to 96000, so frames ends up holding
    // the whole file.
    const std::uint64_t starts[] = {total / 2, 0, total / 4, total * 3 / 4};
    const std::uint64_t ends[] = {total * 3 / 4, total / 4, total / 2, total};
    for (int part = 0; part < 4; ++part)
      for (std::uint64_t f = starts[part]; f < ends[part];) {
        // A read may return fewer frames than asked for, and the loop goes on from there. Zero or
        // a negative result fails the test, as the loop would otherwise never end.
        const std::int64_t got = reader.read(f, std::min<std::uint64_t>(1000, ends[part] - f), &frames[f * align]);
        ASSERT_GT(got, 0) << "at frame " << f;
        f += std::uint64_t(got);
      }
    // Reading at the end gives 0 frames, not an error.
    EXPECT_EQ(reader.read(total, 10, frames.data()), 0);
    if (c.sample != SoundSample::Float32) {
      EXPECT_TRUE(frames == reference);
    } else {
      // sox decodes Vorbis to 16 bits; the reader keeps the decoder's floats.
      float worst = 0;
      for (std::size_t i = 0; i + 4 <= frames.size(); i += 4) {
        float ours, theirs;
        std::memcpy(&ours, &frames[i], 4);
        std::memcpy(&theirs, &reference[i], 4);
        worst = std::max(worst, std::abs(ours - theirs));
      }
      // Two steps of 16-bit audio, about 0.00006 of full scale.
      EXPECT_LT(worst, 2.0f / 32768) << "largest difference from sox's decoding";
    }
  }
}

TEST_F(SoundFile, RefusesWhatItCannotPlayInWords) {
  {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the reader opens it.
    std::ofstream(dir + "/text.flac") << "no sound in here\n";
  }
  SoundFileReader reader;
  // open answers with an empty string on success and a message on failure, so any text at all
  // counts as a refusal.
  EXPECT_NE(reader.open(dir + "/text.flac"), "");
  EXPECT_NE(reader.open(dir + "/missing.ogg"), "");
  // After failed opens there is nothing to read: the answer is 0 frames, even with no buffer
  // given.
  EXPECT_EQ(reader.read(0, 10, nullptr), 0);
}
