// Wave files written and read back by the test-support library.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

#include "Wave.h"

using namespace va::test;

namespace {

// Unique per process: test processes of several runs share the temporary folder.
std::string tempPath(const std::string& name) {
  // Initialised once, so calls within one process share the tag and the same name gives the same
  // path. Tests keep their files apart by name alone.
  static const std::string tag = std::to_string(std::random_device{}());
  return testing::TempDir() + "rig_" + name + "_" + tag + ".wav";
}

// The stream is a temporary, so the file is flushed and closed when the statement ends, before a
// test opens it for reading.
void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

}  // namespace

// The tolerance is the largest absolute difference per sample that a write and read in this
// encoding may leave; 0 demands exact equality.
struct EncodingCase {
  WaveEncoding encoding;
  float tolerance;
};

// The numeric value of the encoding indexes the table, so the names must follow the order of the
// enumerators, and a new encoding needs a new entry here. GoogleTest accepts only unique names of
// letters, digits and underscores.
std::string encodingName(const ::testing::TestParamInfo<EncodingCase>& info) {
  static const char* const names[] = {"Pcm16", "Pcm24", "Pcm32", "Float32"};
  return names[int(info.param.encoding)];
}

class WaveRoundTrip : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(WaveRoundTrip, KeepsRateChannelsAndSamples) {
  Wave wave = makeTone(1000, 44100, 2, 4410, 0.7);
  // Samples are interleaved, so index 1 is the second channel of the first frame. Negative full
  // scale lies beyond the tone's own 0.7 and tests the end of the integer range.
  wave.samples[1] = -1.0f;
  const std::string path = tempPath("roundtrip");
  writeWav(path, wave, GetParam().encoding);
  const Wave back = readWav(path);
  // Removed before the checks, so a failing assertion leaves no file behind.
  std::remove(path.c_str());
  EXPECT_EQ(back.rate, 44100u);
  EXPECT_EQ(back.channels, 2u);
  // Fatal, because the loop below indexes both vectors by the size of the written one.
  ASSERT_EQ(back.samples.size(), wave.samples.size());
  for (std::size_t i = 0; i < wave.samples.size(); ++i)
    ASSERT_NEAR(back.samples[i], wave.samples[i], GetParam().tolerance) << "sample " << i;
}

// The 16-bit and 24-bit tolerances are one integer step, 1/32768 and 1/8388608. A float's 24-bit
// significand cannot hold every 32-bit integer value, hence the small allowance for Pcm32.
INSTANTIATE_TEST_SUITE_P(Encodings, WaveRoundTrip,
                         ::testing::Values(EncodingCase{WaveEncoding::Pcm16, 1.0f / 32768},
                                           EncodingCase{WaveEncoding::Pcm24, 1.0f / 8388608},
                                           EncodingCase{WaveEncoding::Pcm32, 1e-7f},
                                           EncodingCase{WaveEncoding::Float32, 0.0f}),
                         encodingName);

// A 16-bit extensible file whose data size was never patched (0xFFFFFFFF),
// as a killed recorder leaves it, with an odd-sized chunk before the data.
TEST(WaveRead, ExtensibleWithUnpatchedDataSize) {
  std::vector<unsigned char> b = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E',
                                  'f', 'm', 't', ' ', 40, 0, 0, 0,
                                  0xFE, 0xFF, 1, 0, 0x80, 0xBB, 0, 0, 0, 0x77, 1, 0, 2, 0, 16, 0,
                                  22, 0, 16, 0, 4, 0, 0, 0,
                                  1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71,
                                  'L', 'I', 'S', 'T', 3, 0, 0, 0, 'x', 'y', 'z', 0,
                                  'd', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF,
                                  0x00, 0x40, 0x00, 0xC0, 0xFF, 0x7F};
  const std::string path = tempPath("extensible");
  writeBytes(path, b);
  const Wave wave = readWav(path);
  std::remove(path.c_str());
  EXPECT_EQ(wave.rate, 48000u);
  EXPECT_EQ(wave.channels, 1u);
  // The count must come from the bytes the file really holds, as the declared size is far larger.
  ASSERT_EQ(wave.samples.size(), 3u);
  EXPECT_FLOAT_EQ(wave.samples[0], 0.5f);
  EXPECT_FLOAT_EQ(wave.samples[1], -0.5f);
  // The divisor is 32768, so 16384 reads as 0.5, while the largest positive 16-bit value stays
  // just below 1.
  EXPECT_FLOAT_EQ(wave.samples[2], 32767.0f / 32768);
}

TEST(WaveRead, FaultsNameTheFile) {
  const std::string path = tempPath("broken");
  writeBytes(path, {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '});
  try {
    readWav(path);
    FAIL() << "an AVI file was read as a wave";
  } catch (const std::runtime_error& e) {
    // The message must contain the full path, so that a failure deep in a test run can be traced
    // to its file.
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
  std::remove(path.c_str());
  EXPECT_THROW(readWav(tempPath("missing")), std::runtime_error);
}

TEST(WaveSlice, ClipsToTheWave) {
  const Wave wave = makeTone(100, 1000, 2, 10);
  // Of ten frames only 8 and 9 remain from the start position, so the five asked for become two. A
  // start past the end gives an empty wave, not an error.
  EXPECT_EQ(wave.slice(8, 5).frames(), 2u);
  EXPECT_EQ(wave.slice(20, 5).frames(), 0u);
  // Positions are in frames, not samples: frame 2 of a two-channel wave begins at index 2 * 2 = 4.
  EXPECT_EQ(wave.slice(2, 3).samples[0], wave.samples[4]);
}
