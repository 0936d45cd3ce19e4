/*
 * Tests TAudioSamples, which holds float samples channel by channel and converts them to and from
 * interleaved buffers in several sample formats. Helpers pass one element through a one-channel
 * container, so the value tables can compare exact bytes and exact floats. Other tests fill
 * channels through their pointers, change the frame count and look at values, counts and
 * addresses. Refused calls are matched by the text of the check that stops them. The rounding mode
 * is state of the thread, so the test that changes it saves it first and restores it after its
 * loop.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "AudioSamples.h"
#include "ZarnTestSupport.h"

namespace {

// Goes with the expected expression into each EXPECT_ZARN_CHECK_FAILS, so the strings in these
// tests follow the wording of the checks.
constexpr const char* kSource = "AudioSamples.cpp";
using Bytes = std::vector<std::uint8_t>;

// Size of one element in an interleaved buffer. 20-bit samples take three bytes like 24-bit ones,
// and the default of two covers STInt16 as well as STUninitialized, which the container treats as
// 16-bit.
int bytesOf(SampleType type) {
  switch (type) {
    case STUInt8: return 1;
    case STInt20: case STInt24: return 3;
    case STInt32: case STFloat32: return 4;
    case STFloat64: return 8;
    default: return 2;
  }
}

// One float through a one-channel container in the given format.
Bytes extractOne(float s, SampleType type) {
  // Starts with one frame, so that the channel pointer has a sample to write to.
  TAudioSamples samples(1, 1);
  *samples.GetChannelPtr(0) = s;
  // The 0xEE fill makes a byte that the extraction failed to write show up in the comparison.
  Bytes out(bytesOf(type), 0xEE);
  EXPECT_EQ(samples.ExtractInterleaved(out.data(), type, 1), 1);
  return out;
}

// The reverse of extractOne: the container starts empty, so the appended element becomes frame 0,
// where the channel pointer points.
float appendOne(const Bytes& element, SampleType type) {
  TAudioSamples samples(1, 0);
  samples.AppendInterleaved(1, element.data(), type);
  EXPECT_EQ(samples.GetNumOfFrames(), 1);
  return *samples.GetChannelPtr(0);
}

template <typename T>
Bytes bytesOfValue(T v) {
  Bytes b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

// The bytes come out in the host's order, so the expected codes hold on a little-endian machine:
// le16(-32768) is 00 80.
Bytes le16(int v) { return bytesOfValue(static_cast<std::int16_t>(v)); }
// Takes 64 bits so that both ends of the 32-bit range can be written as plain numbers before the
// cast.
Bytes le32(std::int64_t v) { return bytesOfValue(static_cast<std::int32_t>(v)); }

// Copies the valid frames, not the capacity. The result is a snapshot that later changes to the
// container don't touch.
std::vector<float> channelOf(TAudioSamples& samples, int channel) {
  const float* p = samples.GetChannelPtr(channel);
  return std::vector<float>(p, p + samples.GetNumOfFrames());
}

// ---- construction and checks -------------------------------------------------

struct ConstructionCase {
  int channels;
  int frames;
  // Text of the check that must refuse this pair of arguments.
  const char* expression;
};

class ConstructionChecks : public testing::TestWithParam<ConstructionCase> {};

TEST_P(ConstructionChecks, ThrowWithTheExpression) {
  const ConstructionCase& c = GetParam();
  EXPECT_ZARN_CHECK_FAILS(TAudioSamples(c.channels, c.frames), c.expression, kSource);
}

// The limits are tried at their first bad value: 0 and 33 channels, -1 frames. The frame limit is
// strict, so for 2 channels INT_MAX/2 = 1073741823 equals the bound and is already refused, as
// INT_MAX is for one channel.
INSTANTIATE_TEST_SUITE_P(AudioSamples, ConstructionChecks,
                         testing::Values(ConstructionCase{0, 10, "nChannels > 0"},
                                         ConstructionCase{-1, 10, "nChannels > 0"},
                                         ConstructionCase{33, 10, "nChannels <= NMAX_CHANNELS"},
                                         ConstructionCase{2, -1, "nFrames >= 0"},
                                         ConstructionCase{2, INT_MAX / 2, "nFrames < INT_MAX/nChannels"},
                                         ConstructionCase{1, INT_MAX, "nFrames < INT_MAX/nChannels"}));

TEST(AudioSamples, AcceptsOneToThirtyTwoChannels) {
  TAudioSamples one(1, 5);
  TAudioSamples most(NMAX_CHANNELS, 5);
  EXPECT_EQ(most.GetNumOfChannels(), 32);
  EXPECT_EQ(most.GetNumOfFrames(), 5);
  // The channels lie in one block, spaced by the capacity: channel 31 starts 31 * 5 = 155 floats
  // after channel 0.
  EXPECT_EQ(most.GetChannelPtr(31) - most.GetChannelPtr(0), 31 * 5);
}

TEST(AudioSamples, PointerAccessorsCheckTheirRange) {
  TAudioSamples samples(3, 8);
  // A frame index equal to the frame count is allowed and gives the end pointer of the channel, so
  // 9 is the first index refused for 8 frames.
  EXPECT_EQ(samples.GetSamplePtr(2, 8), samples.GetChannelPtr(2) + 8);
  EXPECT_ZARN_CHECK_FAILS(samples.GetSamplePtr(0, 9), "channel >= 0 && channel < _channels && n >= 0 && n <= _frames", kSource);
  EXPECT_ZARN_CHECK_FAILS(samples.GetSamplePtr(0, -1), "channel >= 0 && channel < _channels && n >= 0 && n <= _frames", kSource);
  EXPECT_ZARN_CHECK_FAILS(samples.GetSamplePtr(3, 0), "channel >= 0 && channel < _channels && n >= 0 && n <= _frames", kSource);
  EXPECT_ZARN_CHECK_FAILS(samples.GetChannelPtr(3), "channel >= 0 && channel < _channels", kSource);
  EXPECT_ZARN_CHECK_FAILS(samples.GetChannelPtr(-1), "channel >= 0 && channel < _channels", kSource);
}

TEST(AudioSamples, FailedOperationsChangeNothing) {
  TAudioSamples samples(2, 4);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 4; ++i) samples.GetChannelPtr(c)[i] = static_cast<float>(10 * c + i);
  // Kept to show below that no refused call moved the storage.
  const float* before = samples.GetChannelPtr(0);
  // Serves as input for the refused appends and as output for the refused extractions, so its fill
  // must survive them all.
  Bytes buffer(64, 0xEE);

  EXPECT_ZARN_CHECK_FAILS(samples.SetNumOfFrames(-1), "nNewFrames >= 0", kSource);
  // With two channels this equals the strict limit INT_MAX/_channels.
  EXPECT_ZARN_CHECK_FAILS(samples.SetNumOfFrames(INT_MAX / 2), "nNewFrames < INT_MAX/_channels", kSource);
  // One frame more than the four held. Removal refuses this, while ExtractInterleaved accepts too
  // large a count and delivers what there is.
  EXPECT_ZARN_CHECK_FAILS(samples.RemoveFrames(5), "(nFramesToRemove >= 0) && (nFramesToRemove <= GetNumOfFrames())", kSource);
  EXPECT_ZARN_CHECK_FAILS(samples.RemoveFrames(-1), "(nFramesToRemove >= 0) && (nFramesToRemove <= GetNumOfFrames())", kSource);
  EXPECT_ZARN_CHECK_FAILS(samples.AppendInterleaved(-1, buffer.data(), STInt16), "nInFrames >= 0", kSource);
  EXPECT_ZARN_CHECK_FAILS(samples.AppendInterleaved(INT_MAX / 2, buffer.data(), STInt16), "nInFrames < INT_MAX/_channels", kSource);
  EXPECT_ZARN_CHECK_FAILS(samples.ExtractInterleaved(buffer.data(), STInt16, -1), "nOutFrames >= 0", kSource);
  // Numbers that are no supported format are refused in both directions by a check that compares
  // with STUninitialized, the one value besides the named formats that is accepted.
  for (int type : {8, -1, 1000}) {
    EXPECT_ZARN_CHECK_FAILS(samples.AppendInterleaved(1, buffer.data(), static_cast<SampleType>(type)),
                            "sampletype == STUninitialized", kSource);
    EXPECT_ZARN_CHECK_FAILS(samples.ExtractInterleaved(buffer.data(), static_cast<SampleType>(type), 1),
                            "sampletype == STUninitialized", kSource);
  }

  EXPECT_EQ(samples.GetNumOfFrames(), 4);
  EXPECT_EQ(samples.GetChannelPtr(0), before);
  EXPECT_THAT(channelOf(samples, 0), testing::ElementsAre(0, 1, 2, 3));
  EXPECT_THAT(channelOf(samples, 1), testing::ElementsAre(10, 11, 12, 13));
  EXPECT_THAT(buffer, testing::Each(0xEE));
}

TEST(AudioSamples, AnAppendWhoseSumPassesTheLimitIsRefusedBySetNumOfFrames) {
  TAudioSamples samples(1, 3);
  // Far smaller than the frame count passed below, so the refusal has to come before any sample is
  // read.
  Bytes buffer(16, 0);
  // INT_MAX - 2 is below the limit for one channel, so the append's own check lets it through.
  // With the 3 frames held the sum is INT_MAX + 1, more than an int holds, and it must fail at the
  // upper bound instead of arriving there as a wrapped negative number.
  EXPECT_ZARN_CHECK_FAILS(samples.AppendInterleaved(INT_MAX - 2, buffer.data(), STInt16),
                          "nNewFrames < INT_MAX/_channels", kSource);
  EXPECT_EQ(samples.GetNumOfFrames(), 3);
}

// ---- size changes --------------------------------------------------------------

TEST(AudioSamples, ShrinkingAndGrowingWithinTheCapacityKeepsStorageAndValues) {
  TAudioSamples samples(2, 6);
  for (int i = 0; i < 6; ++i) samples.GetChannelPtr(1)[i] = static_cast<float>(i + 1);
  // Channel 1 is the one to watch: its address would move if the spacing followed the frame count
  // instead of the capacity, while channel 0 would stay in place.
  const float* storage = samples.GetChannelPtr(1);
  // Shrinking lowers the count but leaves frames 2 to 5 in storage, and growing back within the
  // capacity must neither clear nor move them.
  samples.SetNumOfFrames(2);
  samples.SetNumOfFrames(6);
  EXPECT_EQ(samples.GetChannelPtr(1), storage);
  EXPECT_THAT(channelOf(samples, 1), testing::ElementsAre(1, 2, 3, 4, 5, 6));
}

TEST(AudioSamples, GrowingPastTheCapacityKeepsEveryChannelsSamples) {
  TAudioSamples samples(3, 2);
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 2; ++i) samples.GetChannelPtr(c)[i] = static_cast<float>(10 * c + i);
  // A new capacity changes the spacing, so each channel has to be moved to its own new place:
  // channel 2 goes from float 4 to float 14.
  samples.SetNumOfFrames(7);
  EXPECT_EQ(samples.GetNumOfFrames(), 7);
  EXPECT_EQ(samples.GetChannelPtr(1) - samples.GetChannelPtr(0), 7) << "growth is exact";
  // Looks at the two old frames of each channel. What the five new ones contain is left open.
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(samples.GetChannelPtr(c)[0], 10 * c);
    EXPECT_EQ(samples.GetChannelPtr(c)[1], 10 * c + 1);
  }
}

TEST(AudioSamples, RemoveFramesShiftsEveryChannel) {
  TAudioSamples samples(2, 5);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 5; ++i) samples.GetChannelPtr(c)[i] = static_cast<float>(10 * c + i);
  // Removing nothing is a valid call.
  samples.RemoveFrames(0);
  EXPECT_EQ(samples.GetNumOfFrames(), 5);
  samples.RemoveFrames(2);
  EXPECT_THAT(channelOf(samples, 0), testing::ElementsAre(2, 3, 4));
  EXPECT_THAT(channelOf(samples, 1), testing::ElementsAre(12, 13, 14));
  // Removing exactly what is left is valid too and gives an empty container.
  samples.RemoveFrames(3);
  EXPECT_EQ(samples.GetNumOfFrames(), 0);
}

TEST(AudioSamples, SetZeroClearsTheValidFrames) {
  TAudioSamples samples(2, 3);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 3; ++i) samples.GetChannelPtr(c)[i] = 1.0f;
  samples.SetZero();
  EXPECT_THAT(channelOf(samples, 0), testing::Each(0.0f));
  EXPECT_THAT(channelOf(samples, 1), testing::Each(0.0f));
}

// ---- interleaving ------------------------------------------------------------

TEST(AudioSamples, AppendDeinterleavesBehindTheExistingFrames) {
  TAudioSamples samples(3, 1);
  for (int c = 0; c < 3; ++c) samples.GetChannelPtr(c)[0] = -1.0f;
  const std::vector<float> interleaved = {0.0f, 0.1f, 0.2f, 1.0f, 1.1f, 1.2f};
  // Element i of the input belongs to channel i % 3 and frame i / 3. So 1.1f, element 4, lands in
  // channel 1 as its second new frame, behind the -1 already there.
  samples.AppendInterleaved(2, interleaved.data(), STFloat32);
  EXPECT_THAT(channelOf(samples, 0), testing::ElementsAre(-1.0f, 0.0f, 1.0f));
  EXPECT_THAT(channelOf(samples, 1), testing::ElementsAre(-1.0f, 0.1f, 1.1f));
  EXPECT_THAT(channelOf(samples, 2), testing::ElementsAre(-1.0f, 0.2f, 1.2f));
  // A null pointer is accepted when there are no frames to read.
  samples.AppendInterleaved(0, nullptr, STFloat32);
  EXPECT_EQ(samples.GetNumOfFrames(), 3);
}

TEST(AudioSamples, ExtractTakesFramesFromTheFront) {
  TAudioSamples samples(2, 0);
  // Frame k holds k on the left and 10 + k on the right, so a swapped channel or a shifted frame
  // is visible in the values.
  const std::vector<float> in = {0, 10, 1, 11, 2, 12, 3, 13, 4, 14};
  samples.AppendInterleaved(5, in.data(), STFloat32);
  std::vector<float> out(4, -9.0f);
  // Extraction also removes what it delivers: frames 0 and 1 are gone afterwards and frame 2 is
  // the new front.
  EXPECT_EQ(samples.ExtractInterleaved(out.data(), STFloat32, 2), 2);
  EXPECT_THAT(out, testing::ElementsAre(0, 10, 1, 11));
  EXPECT_THAT(channelOf(samples, 0), testing::ElementsAre(2, 3, 4));
  EXPECT_THAT(channelOf(samples, 1), testing::ElementsAre(12, 13, 14));
}

TEST(AudioSamples, ExtractingMoreThanHeldWritesOnlyWhatIsHeld) {
  TAudioSamples samples(2, 0);
  const std::vector<float> in = {1, 2, 3, 4};
  samples.AppendInterleaved(2, in.data(), STFloat32);
  std::vector<float> out(8, -9.0f);
  // Four frames are asked for and two are held. The return value tells how many were written, and
  // the rest of the buffer keeps its -9 without being padded with silence.
  EXPECT_EQ(samples.ExtractInterleaved(out.data(), STFloat32, 4), 2);
  EXPECT_THAT(out, testing::ElementsAre(1, 2, 3, 4, -9, -9, -9, -9));
  EXPECT_EQ(samples.GetNumOfFrames(), 0);
  // An empty container returns 0 and leaves the buffer alone.
  EXPECT_EQ(samples.ExtractInterleaved(out.data(), STFloat32, 4), 0);
  EXPECT_THAT(out, testing::ElementsAre(1, 2, 3, 4, -9, -9, -9, -9));
}

// Every format, three channels: what goes in comes back out byte for byte.
TEST(AudioSamples, EveryFormatRoundTripsItsCodes) {
  // The codes must be ones that a float can carry back. A 32-bit code needs to fit in 24
  // significant bits, as 0x56341200 does with its low byte zero. The 20-bit codes have their
  // lowest four bits zero, because extraction rounds to 20 bits and would not return anything else
  // there.
  const std::vector<std::pair<SampleType, Bytes>> cases = {
      {STInt16, {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00, 0xFF, 0xFF, 0x34, 0x12, 0xCC, 0xED}},
      {STUninitialized, {0x00, 0x80, 0xFF, 0x7F, 0x01, 0x00, 0xFF, 0xFF, 0x34, 0x12, 0xCC, 0xED}},
      {STUInt8, {0x00, 0xFF, 0x80, 0x7F, 0x81, 0x01}},
      {STInt20, {0x00, 0x00, 0x80, 0xF0, 0xFF, 0x7F, 0x10, 0x00, 0x00, 0xF0, 0xFF, 0xFF, 0x50, 0x34, 0x12, 0x00, 0x00, 0x00}},
      {STInt24, {0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x56, 0x34, 0x12, 0x00, 0x00, 0x00}},
      {STInt32, {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x7F, 0x00, 0x01, 0x00, 0x00,
                 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x12, 0x34, 0x56, 0x00, 0x00, 0x00, 0x00}},
      {STFloat32, bytesOfValue(std::vector<float>{0.5f, -0.25f, 1e-9f, 3.0f, -1.0f, 0.0f})},
  };
  for (const auto& [type, codes] : cases) {
    SCOPED_TRACE(type);
    // Bytes to elements to frames: 18 bytes of 24-bit codes are 6 elements, or 2 frames of 3
    // channels.
    const int frames = static_cast<int>(codes.size()) / bytesOf(type) / 3;
    TAudioSamples samples(3, 0);
    samples.AppendInterleaved(frames, codes.data(), type);
    Bytes out(codes.size(), 0xEE);
    EXPECT_EQ(samples.ExtractInterleaved(out.data(), type, frames), frames);
    EXPECT_EQ(out, codes);
  }
}

// ---- conversion values ---------------------------------------------------------

struct ExtractCase {
  SampleType type;
  double value;  // exactly representable as float
  // Expected bytes, lowest first. A 20-bit code fills the upper bits of its three bytes: code 2 is
  // shifted left by four and stored as 20 00 00.
  Bytes element;
};

class ExtractValues : public testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractValues, GiveTheExactElement) {
  const ExtractCase& c = GetParam();
  EXPECT_EQ(extractOne(static_cast<float>(c.value), c.type), c.element) << "value " << c.value;
}

// A value is scaled by 2^(bits - 1), rounded to nearest with ties to even, and clipped. In 16 bits
// 1.5 and 2.5 both give 2, 32767.5 ends at 32767, and -32767.5 becomes -32768, which is in range.
// 8-bit codes add 128 before rounding: 1.5 / 128 becomes 129.5, then 130 or 0x82. In 32 bits 1 -
// 2^-24 scales to 2147483648 - 128 = 2147483520.
INSTANTIATE_TEST_SUITE_P(
    AudioSamples, ExtractValues,
    testing::Values(
        // 16-bit: asymmetric clip bounds, ties to even, rounding just inside the bounds
        ExtractCase{STInt16, 1.0, le16(32767)}, ExtractCase{STInt16, -1.0, le16(-32768)},
        ExtractCase{STInt16, 0.5, le16(16384)}, ExtractCase{STInt16, 2.0, le16(32767)},
        ExtractCase{STInt16, -2.0, le16(-32768)}, ExtractCase{STInt16, 32767.5 / 32768, le16(32767)},
        ExtractCase{STInt16, 32766.5 / 32768, le16(32766)}, ExtractCase{STInt16, -32767.5 / 32768, le16(-32768)},
        ExtractCase{STInt16, 0.5 / 32768, le16(0)}, ExtractCase{STInt16, 1.5 / 32768, le16(2)},
        ExtractCase{STInt16, 2.5 / 32768, le16(2)}, ExtractCase{STInt16, -0.5 / 32768, le16(0)},
        ExtractCase{STInt16, -1.5 / 32768, le16(-2)}, ExtractCase{STInt16, 0.7 / 32768, le16(1)},
        ExtractCase{STUninitialized, 1.0, le16(32767)}, ExtractCase{STUninitialized, 1.5 / 32768, le16(2)},
        // 8-bit: 128 is silence; 255.5 must clip, not round up to 256
        ExtractCase{STUInt8, 0.0, {0x80}}, ExtractCase{STUInt8, 1.0, {0xFF}}, ExtractCase{STUInt8, -1.0, {0x00}},
        ExtractCase{STUInt8, 255.5 / 128 - 1, {0xFF}}, ExtractCase{STUInt8, -1.0 - 0.25 / 128, {0x00}},
        ExtractCase{STUInt8, 0.5 / 128, {0x80}}, ExtractCase{STUInt8, 1.5 / 128, {0x82}},
        ExtractCase{STUInt8, -0.5 / 128, {0x80}}, ExtractCase{STUInt8, -3.0, {0x00}},
        // 20-bit, left-justified in three bytes
        ExtractCase{STInt20, 1.0, {0xF0, 0xFF, 0x7F}}, ExtractCase{STInt20, -1.0, {0x00, 0x00, 0x80}},
        ExtractCase{STInt20, 0.5 / 524288, {0x00, 0x00, 0x00}}, ExtractCase{STInt20, 1.5 / 524288, {0x20, 0x00, 0x00}},
        ExtractCase{STInt20, -1.0 / 524288, {0xF0, 0xFF, 0xFF}}, ExtractCase{STInt20, 524286.5 / 524288, {0xE0, 0xFF, 0x7F}},
        // 24-bit
        ExtractCase{STInt24, 1.0, {0xFF, 0xFF, 0x7F}}, ExtractCase{STInt24, -1.0, {0x00, 0x00, 0x80}},
        ExtractCase{STInt24, 0.5 / 8388608, {0x00, 0x00, 0x00}}, ExtractCase{STInt24, 2.5 / 8388608, {0x02, 0x00, 0x00}},
        ExtractCase{STInt24, -1.0 / 8388608, {0xFF, 0xFF, 0xFF}}, ExtractCase{STInt24, 4.0, {0xFF, 0xFF, 0x7F}},
        // 32-bit: the float just below 1.0 stays inside the bound
        ExtractCase{STInt32, 1.0, le32(2147483647)}, ExtractCase{STInt32, -1.0, le32(-2147483648LL)},
        ExtractCase{STInt32, 1.0 - 0x1p-24, le32(2147483520)}, ExtractCase{STInt32, 0x1p-32, le32(0)},
        ExtractCase{STInt32, 3 * 0x1p-32, le32(2)}, ExtractCase{STInt32, -3 * 0x1p-32, le32(-2)},
        // floats pass unchanged
        ExtractCase{STFloat32, 1.5, bytesOfValue(1.5f)}, ExtractCase{STFloat32, -7.0, bytesOfValue(-7.0f)},
        ExtractCase{STFloat64, 0.1f, bytesOfValue(static_cast<double>(0.1f))}));

struct AppendCase {
  SampleType type;
  Bytes element;
  double value;
};

class AppendValues : public testing::TestWithParam<AppendCase> {};

TEST_P(AppendValues, GiveTheExactFloat) {
  const AppendCase& c = GetParam();
  EXPECT_EQ(appendOne(c.element, c.type), static_cast<float>(c.value));
}

// Codes are divided by 2^(bits - 1): 32767 / 32768 is 0.999969482421875, and 8-bit 0xFF is (255 -
// 128) / 128 = 0.9921875. Appending 20-bit data reads all 24 bits, so the lowest bit still counts
// as 1 / 8388608, although extraction never sets it.
INSTANTIATE_TEST_SUITE_P(
    AudioSamples, AppendValues,
    testing::Values(
        AppendCase{STInt16, le16(32767), 0.999969482421875}, AppendCase{STInt16, le16(-32768), -1.0},
        AppendCase{STInt16, le16(1), 0.000030517578125}, AppendCase{STUninitialized, le16(-16384), -0.5},
        AppendCase{STUInt8, {0x00}, -1.0}, AppendCase{STUInt8, {0x80}, 0.0}, AppendCase{STUInt8, {0xFF}, 0.9921875},
        AppendCase{STInt24, {0x00, 0x00, 0x80}, -1.0}, AppendCase{STInt24, {0xFF, 0xFF, 0x7F}, 8388607.0 / 8388608},
        AppendCase{STInt24, {0xFF, 0xFF, 0xFF}, -1.0 / 8388608},
        AppendCase{STInt20, {0x00, 0x00, 0x80}, -1.0}, AppendCase{STInt20, {0xF0, 0xFF, 0x7F}, 524287.0 / 524288},
        AppendCase{STInt20, {0x01, 0x00, 0x00}, 1.0 / 8388608},
        AppendCase{STInt32, le32(-2147483648LL), -1.0}, AppendCase{STInt32, le32(1 << 24), 0x1p-7},
        AppendCase{STFloat32, bytesOfValue(-0.3f), -0.3f}, AppendCase{STFloat64, bytesOfValue(2.5), 2.5}));

// The caller's rounding mode must not leak into the codes or the floats, and
// must be back in force afterwards.
TEST(AudioSamples, RoundingIsToNearestEvenInEveryCallerMode) {
  const int saved = std::fegetround();
  for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    SCOPED_TRACE(mode);
    // Stops here if the mode cannot be set, as the checks below would then prove nothing about it.
    ASSERT_EQ(std::fesetround(mode), 0);
    // The two ties together tell the modes apart: 2.5 to 2 rules out rounding up, and 3.5 to 4
    // rules out rounding down or toward zero.
    EXPECT_EQ(extractOne(static_cast<float>(2.5 / 32768), STInt16), le16(2));
    EXPECT_EQ(extractOne(static_cast<float>(3.5 / 32768), STInt16), le16(4));
    EXPECT_EQ(extractOne(static_cast<float>(-2.5 / 32768), STInt16), le16(-2));
    // Not a tie: 0.7 goes to 1, where rounding down or toward zero would give 0.
    EXPECT_EQ(extractOne(static_cast<float>(0.7 / 32768), STInt16), le16(1));
    EXPECT_EQ(extractOne(static_cast<float>(-0.7 / 32768), STInt16), le16(-1));
    // With the offset this is 130.5, a tie that goes to the even 130, or 0x82.
    EXPECT_EQ(extractOne(static_cast<float>(2.5 / 128), STUInt8), Bytes{0x82});
    // Scales to -1.5, which ties to -2, or FE FF FF.
    EXPECT_EQ(extractOne(static_cast<float>(-1.5 / 8388608), STInt24), (Bytes{0xFE, 0xFF, 0xFF}));
    EXPECT_EQ(extractOne(static_cast<float>(5 * 0x1p-32), STInt32), le32(2));
    // (2^24 + 1) * 2^-31 and 1 + 2^-24 lie halfway between two floats.
    EXPECT_EQ(appendOne(le32((1 << 24) + 1), STInt32), 0x1p-7f);
    // Floats just above 2^24 are 2 apart, so 2^24 + 3 lies between 2^24 + 2 and 2^24 + 4. The even
    // significand belongs to the latter, so this tie moves away from zero while the one above
    // moves toward it.
    EXPECT_EQ(appendOne(le32(-(1 << 24) - 3), STInt32), -(0x1p-7f + 4 * 0x1p-31f));
    EXPECT_EQ(appendOne(bytesOfValue(1.0 + 0x1p-24), STFloat64), 1.0f);
    EXPECT_EQ(std::fegetround(), mode);
  }
  // Tests that run later in this thread would otherwise inherit FE_TOWARDZERO, the last mode of
  // the loop.
  std::fesetround(saved);
}

TEST(AudioSamples, TypeZeroConvertsExactlyLikeSixteenBit) {
  std::vector<float> values;
  // Scaled by 32768 each value is i / 2, so every odd i is a tie. The ends, about -1.07 and 1.07,
  // lie outside the range and exercise the clipping as well.
  for (int i = -70000; i <= 70000; i += 7) values.push_back(static_cast<float>(i / 65536.0));
  TAudioSamples asZero(1, 0), asOne(1, 0);
  asZero.AppendInterleaved(static_cast<int>(values.size()), values.data(), STFloat32);
  asOne.AppendInterleaved(static_cast<int>(values.size()), values.data(), STFloat32);
  std::vector<std::int16_t> zero(values.size()), one(values.size());
  // Takes out all the frames, so the containers are empty again and the append below leaves just
  // the values converted back from the codes.
  asZero.ExtractInterleaved(zero.data(), STUninitialized, static_cast<int>(values.size()));
  asOne.ExtractInterleaved(one.data(), STInt16, static_cast<int>(values.size()));
  EXPECT_EQ(zero, one);
  asZero.AppendInterleaved(static_cast<int>(zero.size()), zero.data(), STUninitialized);
  asOne.AppendInterleaved(static_cast<int>(one.size()), one.data(), STInt16);
  EXPECT_EQ(channelOf(asZero, 0), channelOf(asOne, 0));
}

// ---- guard ---------------------------------------------------------------------

class AudioSamplesDeathTest : public testing::Test {
 protected:
  // In this style the child process starts the test program afresh and runs the test up to the
  // death statement, instead of going on from a bare fork.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The capacity equals the frame count here, so writing one element past the last channel hits the
// guard behind the storage. The process has to end before the block does, be it in the next call
// or in the destructor.
TEST_F(AudioSamplesDeathTest, ADamagedGuardEndsTheProcess) {
  EXPECT_DEATH(
      {
        TAudioSamples samples(2, 4);
        samples.GetChannelPtr(1)[4] = 0.0f;  // the element right after the last channel
        samples.SetZero();
      },
      "");
  // The same with one channel and another value. The damage must be fatal even though the call
  // that follows removes no frame.
  EXPECT_DEATH(
      {
        TAudioSamples samples(1, 3);
        samples.GetChannelPtr(0)[3] = 17.5f;
        samples.RemoveFrames(0);
      },
      "");
}

}  // namespace
