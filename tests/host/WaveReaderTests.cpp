// The RIFF/WAVE reader: every format the player takes, the chunk layouts real
// writers produce, and a table of malformed files with the fault each gives.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "WaveBytes.h"
#include "WaveReader.h"

using va::host::parseWave;
using va::host::WaveFault;
using va::host::WaveParse;
using va::host::WaveReader;
using namespace va::test;

namespace {

// Parses bytes in memory. The true length goes along with the stream, so the parser can hold the
// sizes written in the file against it.
WaveParse parse(const std::vector<BYTE>& file) {
  std::istringstream in(std::string(file.begin(), file.end()));
  return parseWave(in, file.size());
}

// Steps by 7 from 1 (1, 8, 15), which runs through all 256 byte values before it repeats.
std::vector<BYTE> counting(std::size_t count) {
  std::vector<BYTE> audio(count);
  for (std::size_t i = 0; i < count; ++i) audio[i] = BYTE(i * 7 + 1);
  return audio;
}

const WAVEFORMATEX& waveOf(const WaveParse& p) { return p.layout.wave(); }

}  // namespace

// A format chunk and what parsing must make of it. formatBytes is the size of the block handed
// out, which can be larger than the chunk in the file.
struct FormatCase {
  const char* name;
  std::vector<BYTE> format;
  WORD tag, channels, bits, align;
  std::size_t formatBytes;
};

TEST(WaveReader, ReadsEveryPlayableFormat) {
  const std::vector<FormatCase> cases = {
      {"PCM 8 (16-byte chunk)", pcmFormat16(1, 1, 8000, 8), 1, 1, 8, 1, 18},
      {"PCM 16", waveFormatEx(1, 2, 44100, 16), 1, 2, 16, 4, 18},
      {"PCM 24", waveFormatEx(1, 2, 48000, 24), 1, 2, 24, 6, 18},
      {"PCM 32", waveFormatEx(1, 2, 48000, 32), 1, 2, 32, 8, 18},
      {"float 32", waveFormatEx(3, 2, 48000, 32), 3, 2, 32, 8, 18},
      {"float 64", waveFormatEx(3, 1, 96000, 64), 3, 1, 64, 8, 18},
      {"extensible PCM 24", extensibleFormat(6, 48000, 24, 24, 0x3F, KSDATAFORMAT_SUBTYPE_PCM), 0xFFFE, 6, 24,
       18, 40},
      {"extensible float", extensibleFormat(2, 44100, 32, 32, 3, KSDATAFORMAT_SUBTYPE_IEEE_FLOAT), 0xFFFE, 2, 32,
       8, 40},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Ten frames whatever the frame size, so the frame count below is the same for every case.
    const std::vector<BYTE> audio = counting(c.align * 10);
    const WaveParse p = parse(simpleWave(c.format, audio));
    ASSERT_TRUE(p) << p.detail;
    EXPECT_EQ(waveOf(p).wFormatTag, c.tag);
    EXPECT_EQ(waveOf(p).nChannels, c.channels);
    EXPECT_EQ(waveOf(p).wBitsPerSample, c.bits);
    // The 16-byte chunk has no cbSize field, and its block still comes out as a full 18 bytes.
    EXPECT_EQ(p.layout.format.size(), c.formatBytes);
    // 0 for the plain formats and 22 for the extensible ones, whose block is 40 bytes.
    EXPECT_EQ(waveOf(p).cbSize, c.formatBytes - 18);
    EXPECT_EQ(p.layout.frames(), 10u);
    // The RIFF header, the format chunk's header, the format with its pad byte if odd, and the
    // data chunk's header. For the 16-byte format that is 12 + 8 + 16 + 8 = 44.
    EXPECT_EQ(p.layout.dataOffset, 12u + 8 + c.format.size() + (c.format.size() & 1) + 8);
  }
}

TEST(WaveReader, SkipsUnknownChunksWithTheirPadByte) {
  const std::vector<BYTE> audio = counting(40);
  const auto file = WaveBytes::riff()
                        .chunk("LIST", counting(13))  // odd: one pad byte follows
                        .chunk("fmt ", waveFormatEx(1, 2, 44100, 16))
                        .chunk("fact", {4, 0, 0, 0})
                        .chunk("JUNK", counting(3))
                        .chunk("data", audio)
                        .chunk("id3 ", counting(9))
                        .fixRiffSize()
                        .data();
  const WaveParse p = parse(file);
  ASSERT_TRUE(p) << p.detail;
  // LIST holds 13 bytes and JUNK 3, padded to 14 and 4. The sum is 12 + 22 + 26 + 12 + 12 + 8 =
  // 92; without the pad bytes each later chunk header would be looked for one byte early.
  EXPECT_EQ(p.layout.dataOffset, 12u + (8 + 14) + (8 + 18) + (8 + 4) + (8 + 4) + 8);
  EXPECT_EQ(p.layout.dataBytes, 40u);
}

TEST(WaveReader, FindsTheFormatAfterTheData) {
  const auto file =
      WaveBytes::riff().chunk("data", counting(8)).chunk("fmt ", waveFormatEx(1, 1, 8000, 16)).fixRiffSize().data();
  const WaveParse p = parse(file);
  ASSERT_TRUE(p) << p.detail;
  // The data comes first, right after 12 bytes of RIFF header and 8 of chunk header. The parser
  // has to remember that place and read on until it finds the format.
  EXPECT_EQ(p.layout.dataOffset, 20u);
  EXPECT_EQ(p.layout.frames(), 4u);
}

// A file whose size fields do not fit its contents, and the number of audio bytes that should be
// found in it.
struct SizeCase {
  const char* name;
  std::vector<BYTE> file;
  std::uint64_t dataBytes;
};

TEST(WaveReader, SizeFieldsThatDisagreeWithTheFile) {
  const auto fmt = waveFormatEx(1, 2, 44100, 16);
  // The data ends where the file does, whatever its size field says: 4000 claimed and 40 there
  // gives 40. Then only whole frames of 4 bytes count, so 18 bytes give 16 and 7 give 4. The size
  // in the RIFF header does not limit the search for chunks: 0 and 20 both still find all the
  // data.
  const std::vector<SizeCase> cases = {
      {"data size past the end (truncated file)",
       WaveBytes::riff().chunk("fmt ", fmt).chunkWithSize("data", 4000, counting(40)).data(), 40},
      {"data size 0xFFFFFFFF (writer never finished)",
       WaveBytes::riff(0).chunk("fmt ", fmt).chunkWithSize("data", 0xFFFFFFFFu, counting(400)).data(), 400},
      {"RIFF size 0", WaveBytes::riff(0).chunk("fmt ", fmt).chunk("data", counting(16)).data(), 16},
      {"RIFF size smaller than the chunks", WaveBytes::riff(20).chunk("fmt ", fmt).chunk("data", counting(16)).data(),
       16},
      {"partial last frame dropped", WaveBytes::riff().chunk("fmt ", fmt).chunk("data", counting(18)).data(), 16},
      {"cut inside the last frame", WaveBytes::riff().chunk("fmt ", fmt).chunkWithSize("data", 64, counting(7)).data(),
       4},
      {"trailing bytes after the data",
       WaveBytes::riff().chunk("fmt ", fmt).chunk("data", counting(8)).zeros(5).data(), 8},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const WaveParse p = parse(c.file);
    ASSERT_TRUE(p) << p.detail;
    EXPECT_EQ(p.layout.dataBytes, c.dataBytes);
  }
}

TEST(WaveReader, FormatBlockNeverClaimsMoreThanTheFileHeld) {
  // cbSize says 22 but the chunk holds only the WAVEFORMATEX: the block the
  // pins carry says 0 extra bytes, so nobody reads past it.
  auto fmt = waveFormatEx(WAVE_FORMAT_EXTENSIBLE, 2, 48000, 16, 22);
  const WaveParse p = parse(simpleWave(fmt, counting(8)));
  ASSERT_TRUE(p) << p.detail;
  EXPECT_EQ(waveOf(p).cbSize, 0);
  EXPECT_EQ(p.layout.format.size(), 18u);
}

// A malformed file and the fault it has to give.
struct FaultCase {
  const char* name;
  std::vector<BYTE> file;
  WaveFault fault;
};

TEST(WaveReader, MalformedFiles) {
  const auto fmt = waveFormatEx(1, 2, 44100, 16);
  // The offsets are those of WAVEFORMATEX: nChannels at 2, nSamplesPerSec at 4 and nBlockAlign at
  // 12, all little-endian.
  auto noChannels = fmt;
  noChannels[2] = noChannels[3] = 0;
  auto noAlign = fmt;
  noAlign[12] = noAlign[13] = 0;
  auto noRate = fmt;
  noRate[4] = noRate[5] = noRate[6] = noRate[7] = 0;
  // With neither chunk there, the missing format is what gets reported. The LIST chunk claims 1000
  // bytes that are not there, so skipping it runs past the end and the data after it is never
  // seen: NoData.
  const std::vector<FaultCase> cases = {
      {"empty", {}, WaveFault::NotRiff},
      {"text", WaveBytes().tag("hell").tag("o wo").tag("rld!").data(), WaveFault::NotRiff},
      {"RIFF header cut short", WaveBytes().tag("RIFF").u16(4).data(), WaveFault::NotRiff},
      {"big-endian RIFX", WaveBytes().tag("RIFX").u32(4).tag("WAVE").data(), WaveFault::NotRiff},
      {"RIFF of another form", WaveBytes().tag("RIFF").u32(4).tag("AVI ").data(), WaveFault::NotWave},
      {"no chunks", WaveBytes::riff(4).data(), WaveFault::NoFormat},
      {"only data", WaveBytes::riff().chunk("data", counting(8)).data(), WaveFault::NoFormat},
      {"only format", WaveBytes::riff().chunk("fmt ", fmt).data(), WaveFault::NoData},
      {"format chunk of 14 bytes", WaveBytes::riff().chunk("fmt ", counting(14)).chunk("data", counting(8)).data(),
       WaveFault::BadFormat},
      {"format chunk cut off", WaveBytes::riff().chunkWithSize("fmt ", 18, counting(10)).data(), WaveFault::BadFormat},
      {"no channels", simpleWave(noChannels, counting(8)), WaveFault::BadFormat},
      {"block size 0", simpleWave(noAlign, counting(8)), WaveFault::BadFormat},
      {"sample rate 0", simpleWave(noRate, counting(8)), WaveFault::BadFormat},
      {"chunk header cut off before data",
       WaveBytes::riff().chunk("fmt ", fmt).bytes({BYTE('d'), BYTE('a')}).data(), WaveFault::NoData},
      {"chunk size skips past the data",
       WaveBytes::riff().chunk("fmt ", fmt).chunkWithSize("LIST", 1000, {}).chunk("data", counting(8)).data(),
       WaveFault::NoData},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    const WaveParse p = parse(c.file);
    EXPECT_EQ(p.fault, c.fault) << p.detail;
    // Every fault must come with words for the user.
    if (p.fault != WaveFault::None) {
      EXPECT_FALSE(p.detail.empty());
    }
  }
}

TEST(WaveReader, DescribesFormatsForMessages) {
  EXPECT_EQ(va::host::describeWaveFormat(waveFormatEx(1, 2, 44100, 16)), "16-bit PCM, 2 channels, 44100 Hz");
  EXPECT_EQ(va::host::describeWaveFormat(waveFormatEx(3, 1, 48000, 64)), "64-bit IEEE float, 1 channel, 48000 Hz");
  // This compressed format has 0 bits per sample, so the text gives no bit depth.
  EXPECT_EQ(va::host::describeWaveFormat(waveFormatEx(0x55, 2, 44100, 0)), "MPEG layer 3, 2 channels, 44100 Hz");
  // 24 valid bits in a 32-bit container: both numbers appear when they differ, and the channel
  // mask is written as four hex digits.
  EXPECT_EQ(va::host::describeWaveFormat(extensibleFormat(6, 48000, 32, 24, 0x3F, KSDATAFORMAT_SUBTYPE_PCM)),
            "24-in-32-bit PCM (extensible, channel mask 0x003F), 6 channels, 48000 Hz");
}

TEST(WaveReader, ReadsFramesFromAFile) {
  const std::string path = (std::filesystem::temp_directory_path() / "host_reader_test.wav").string();
  const std::vector<BYTE> audio = counting(4 * 100);
  WaveBytes::riff().chunk("LIST", counting(5)).chunk("fmt ", waveFormatEx(1, 2, 8000, 16)).chunk("data", audio)
      .fixRiffSize().save(path);
  {
    WaveReader reader;
    ASSERT_TRUE(reader.open(path));
    std::vector<BYTE> out(4 * 30);
    // Asks for 30 frames with only 10 left of 100: the reader returns what there is.
    EXPECT_EQ(reader.read(90, 30, out.data()), 10);
    // Frame 90 starts at byte 360, and 10 frames are 40 bytes.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 40, audio.begin() + 360));
    EXPECT_EQ(reader.read(100, 30, out.data()), 0);
    // Having reached the end, the reader can still go back to the start.
    EXPECT_EQ(reader.read(0, 30, out.data()), 30);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), audio.begin()));
  }
  // Closed first: an open file cannot be removed on every target.
  std::remove(path.c_str());

  WaveReader missing;
  // The file was removed just above, so the same path now cannot be opened.
  EXPECT_EQ(missing.open(path).fault, WaveFault::CannotOpen);
}
