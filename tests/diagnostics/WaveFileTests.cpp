// The wave dump as a file: its layout, chunk pairs per format, patched sizes,
// and a valid RIFF file for odd sizes and at the size limit.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "RiffReader.h"
#include "BufferSample.h"
#include "WaveTypes.h"
#include "Wave.h"
#include "WaveFile.h"

namespace va::test {
namespace {

// Dumps stay in the test's working folder so that sox can read them after
// the run (sox_check.sh).
std::string dumpPath(const std::string& name) {
  std::filesystem::create_directories("dumps");
  return "dumps/" + name + ".wav";
}

std::vector<BYTE> bytesOf(std::size_t count, int seed) {
  std::vector<BYTE> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<BYTE>(i * 7 + seed);
  return bytes;
}

void writeBytes(WaveFile& wave, const AM_MEDIA_TYPE& type, const std::vector<BYTE>& bytes) {
  BufferSample sample(bytes);
  wave.write(type, &sample);
  EXPECT_EQ(1u, sample.refs()) << "the dump kept a reference";
}

std::vector<BYTE> concat(std::vector<BYTE> a, const std::vector<BYTE>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::string> chunkIds(const RiffFile& file) {
  std::vector<std::string> ids;
  for (const auto& chunk : file.chunks) ids.push_back(chunk.id);
  return ids;
}

// 8-bit mono PCM with a format block of odd length: a WAVEFORMATEX whose
// cbSize announces one extra byte.
struct OddFormat {
  BYTE block[19]{};
  AM_MEDIA_TYPE mt{};
  OddFormat() {
    WAVEFORMATEX wf{};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = 1;
    wf.nSamplesPerSec = 8000;
    wf.wBitsPerSample = 8;
    wf.nBlockAlign = 1;
    wf.nAvgBytesPerSec = 8000;
    wf.cbSize = 1;
    std::memcpy(block, &wf, 18);
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = MEDIASUBTYPE_PCM;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.cbFormat = sizeof block;
    mt.pbFormat = block;
  }
};

TEST(WaveFile, FirstSampleGivesTheHeaderAndOneChunkPair) {
  const std::string path = dumpPath("first_sample");
  const WaveType pcm = pcmType();
  const auto data = bytesOf(4096, 1);
  {
    WaveFile wave(path);
    ASSERT_TRUE(wave.isOpen());
    writeBytes(wave, *pcm.get(), data);
  }
  const RiffFile file = readRiff(path);
  ASSERT_EQ(12u + 8 + 18 + 8 + 4096, file.bytes.size());
  EXPECT_EQ(4096u, readLe32(file.bytes, 42));
  EXPECT_EQ(file.bytes.size() - 8, file.riffSize);
  ASSERT_EQ((std::vector<std::string>{"fmt ", "data"}), chunkIds(file));
  EXPECT_EQ(18u, file.chunks[0].size);
  EXPECT_EQ(0, std::memcmp(file.chunks[0].data.data(), &pcm.wave(), 18));
  EXPECT_EQ(data, file.chunks[1].data);
  EXPECT_EQ(4096u / 4, readWav(path).frames());
}

TEST(WaveFile, NothingReceivedLeavesAnEmptyFile) {
  const std::string path = dumpPath("empty");
  const WaveType pcm = pcmType();
  {
    WaveFile wave(path);
    writeBytes(wave, *pcm.get(), {});
    wave.write(*pcm.get(), nullptr);
  }
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(0u, std::filesystem::file_size(path));
}

TEST(WaveFile, EmptySamplesBetweenOthersWriteNothing) {
  const std::string path = dumpPath("empty_between");
  const WaveType pcm = pcmType();
  const auto a = bytesOf(400, 2), b = bytesOf(800, 3);
  {
    WaveFile wave(path);
    writeBytes(wave, *pcm.get(), a);
    writeBytes(wave, *pcm.get(), {});
    writeBytes(wave, *pcm.get(), b);
  }
  const RiffFile file = readRiff(path);
  ASSERT_EQ(2u, file.chunks.size());
  EXPECT_EQ(concat(a, b), file.chunks[1].data);
}

TEST(WaveFile, FormatChangeStartsANewChunkPair) {
  const std::string path = dumpPath("format_change");
  const WaveType stereo44 = pcmType(2, 44100), mono48 = pcmType(1, 48000);
  const auto first = bytesOf(10000, 4), second = bytesOf(3000, 5), third = bytesOf(1000, 6);
  {
    WaveFile wave(path);
    writeBytes(wave, *stereo44.get(), std::vector<BYTE>(first.begin(), first.begin() + 6000));
    writeBytes(wave, *stereo44.get(), std::vector<BYTE>(first.begin() + 6000, first.end()));
    writeBytes(wave, *mono48.get(), second);
    writeBytes(wave, *mono48.get(), third);
  }
  const RiffFile file = readRiff(path);
  ASSERT_EQ((std::vector<std::string>{"fmt ", "data", "fmt ", "data"}), chunkIds(file));
  EXPECT_EQ(10000u, file.chunks[1].size);
  EXPECT_EQ(first, file.chunks[1].data);
  EXPECT_EQ(0, std::memcmp(file.chunks[2].data.data(), &mono48.wave(), 18));
  EXPECT_EQ(4000u, file.chunks[3].size);
  EXPECT_EQ(concat(second, third), file.chunks[3].data);
}

TEST(WaveFile, BackToAnEarlierFormatStartsAnotherPair) {
  const std::string path = dumpPath("format_back");
  const WaveType a = pcmType(2, 44100), b = pcmType(2, 48000);
  {
    WaveFile wave(path);
    writeBytes(wave, *a.get(), bytesOf(400, 1));
    writeBytes(wave, *b.get(), bytesOf(400, 2));
    writeBytes(wave, *a.get(), bytesOf(400, 3));
  }
  EXPECT_EQ(6u, readRiff(path).chunks.size());
}

// RIFF chunks start on even offsets: an odd data chunk is padded, an odd
// format block completed to an even length.
TEST(WaveFile, OddLengthsArePadded) {
  const std::string path = dumpPath("odd_lengths");
  const OddFormat odd;
  const WaveType pcm = pcmType(1, 8000, 16);
  const auto a = bytesOf(3, 7), b = bytesOf(4, 8), c = bytesOf(5, 9);
  {
    WaveFile wave(path);
    writeBytes(wave, odd.mt, a);
    writeBytes(wave, odd.mt, b);
    writeBytes(wave, pcm.mt, std::vector<BYTE>(6, 0));
    writeBytes(wave, odd.mt, c);
  }
  const RiffFile file = readRiff(path);
  ASSERT_EQ(6u, file.chunks.size());
  EXPECT_EQ(20u, file.chunks[0].size);
  EXPECT_EQ(0, std::memcmp(file.chunks[0].data.data(), odd.block, 19));
  EXPECT_EQ(0, file.chunks[0].data[19]);
  EXPECT_EQ(concat(a, b), file.chunks[1].data);
  EXPECT_EQ(6u, file.chunks[3].size);
  EXPECT_EQ(c, file.chunks[5].data);
}

TEST(WaveFile, SamplesPastTheSizeLimitAreLeftOut) {
  const std::string path = dumpPath("size_limit");
  const WaveType pcm = pcmType();
  const auto a = bytesOf(1000, 1), b = bytesOf(1000, 2);
  {
    WaveFile wave(path);
    // Room for the header, one chunk pair and 1 500 data bytes.
    wave.setSizeLimit(12 + 8 + 18 + 8 + 1500);
    writeBytes(wave, *pcm.get(), a);
    writeBytes(wave, *pcm.get(), b);
    writeBytes(wave, *pcm.get(), bytesOf(4, 3));
  }
  const RiffFile file = readRiff(path);
  ASSERT_EQ(2u, file.chunks.size());
  EXPECT_EQ(a, file.chunks[1].data);
}

TEST(WaveFile, SizeLimitCountsTheClosingPadByte) {
  const std::string path = dumpPath("size_limit_pad");
  const OddFormat odd;
  {
    WaveFile wave(path);
    wave.setSizeLimit(12 + 8 + 20 + 8 + 4);
    writeBytes(wave, odd.mt, bytesOf(3, 1));  // 3 + pad fit
    writeBytes(wave, odd.mt, bytesOf(1, 2));  // 4 fit exactly
  }
  EXPECT_EQ(4u, readRiff(path).chunks[1].size);
  {
    WaveFile wave(path);
    wave.setSizeLimit(12 + 8 + 20 + 8 + 4);
    writeBytes(wave, odd.mt, bytesOf(5, 1));  // 5 + pad do not
  }
  EXPECT_EQ(0u, std::filesystem::file_size(path));
}

TEST(WaveFile, FormatWithoutAUsableBlockIsNotDumped) {
  const std::string path = dumpPath("no_format");
  const WaveType pcm = pcmType();
  AM_MEDIA_TYPE none = pcm.mt;
  none.cbFormat = 0;
  none.pbFormat = nullptr;
  AM_MEDIA_TYPE tooShort = pcm.mt;
  tooShort.cbFormat = 14;
  {
    WaveFile wave(path);
    writeBytes(wave, none, bytesOf(100, 1));
    writeBytes(wave, tooShort, bytesOf(100, 1));
  }
  EXPECT_EQ(0u, std::filesystem::file_size(path));
}

TEST(WaveFile, SampleWithoutABufferIsNotDumped) {
  const std::string path = dumpPath("no_buffer");
  const WaveType pcm = pcmType();
  {
    WaveFile wave(path);
    BufferSample sample(bytesOf(400, 1), E_FAIL);
    wave.write(*pcm.get(), &sample);
  }
  EXPECT_EQ(0u, std::filesystem::file_size(path));
}

TEST(WaveFile, FinishPatchesAndClosesOnce) {
  const std::string path = dumpPath("finish");
  const WaveType pcm = pcmType();
  WaveFile wave(path);
  writeBytes(wave, *pcm.get(), bytesOf(400, 1));
  wave.finish();
  EXPECT_FALSE(wave.isOpen());
  writeBytes(wave, *pcm.get(), bytesOf(400, 2));
  wave.finish();
  EXPECT_EQ(400u, readRiff(path).chunks[1].size);
}

TEST(WaveFile, OpenTruncatesAnEarlierDump) {
  const std::string path = dumpPath("truncate");
  const WaveType pcm = pcmType();
  {
    WaveFile first(path);
    writeBytes(first, *pcm.get(), bytesOf(400, 1));
  }
  WaveFile wave;
  EXPECT_FALSE(wave.isOpen());
  wave.open(path);
  EXPECT_TRUE(wave.isOpen());
  wave.finish();
  EXPECT_EQ(0u, std::filesystem::file_size(path));
}

TEST(WaveFile, UncreatableFileLeavesTheDumpOff) {
  const WaveType pcm = pcmType();
  WaveFile wave("dumps/no-such-folder/x.wav");
  EXPECT_FALSE(wave.isOpen());
  writeBytes(wave, *pcm.get(), bytesOf(400, 1));
  wave.finish();
  EXPECT_FALSE(std::filesystem::exists("dumps/no-such-folder"));
}

}  // namespace
}  // namespace va::test
