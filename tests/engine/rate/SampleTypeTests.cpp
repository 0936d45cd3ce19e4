// Which wave formats the stretcher takes, and in which sample type.
#include <gtest/gtest.h>

#include "WaveTypes.h"
#include "RateBridge.h"

namespace {

// One row of the table. A format the stretcher must refuse is written as STUninitialized, so
// refusals and acceptances go through the same comparison.
struct FormatCase {
  const char* name;
  WaveType type;
  SampleType expected;
};

// Builds a 48 kHz stereo extensible format. The container size goes in as the bits per sample, and
// the valid bits are then set separately, so the two can differ: extensible(24, 20, pcm) describes
// 20-bit audio in three-byte samples, which is expected to read as STInt20.
WaveType extensible(WORD container, WORD valid, const GUID& subFormat) {
  WaveType t = waveType(WAVE_FORMAT_EXTENSIBLE, 2, 48000, container, subFormat);
  t.extensible().Samples.wValidBitsPerSample = valid;
  return t;
}

// Changes the block alignment alone and leaves every other field as built. For 16-bit stereo the
// consistent value is 2 * 16 / 8 = 4, so the rows with 2, 8 and 0 each break just that rule.
WaveType withBlockAlign(WaveType t, WORD blockAlign) {
  t.wave().nBlockAlign = blockAlign;
  return t;
}

// A plain PCM tag has no field for valid bits, so pcm20 is expected to be refused, while the same
// 20 bits in a declared 24-bit container are accepted.
std::vector<FormatCase> formatCases() {
  const GUID& pcm = KSDATAFORMAT_SUBTYPE_PCM;
  const GUID& ieee = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
  return {
      {"pcm8", waveType(WAVE_FORMAT_PCM, 2, 48000, 8), STUInt8},
      {"pcm16", waveType(WAVE_FORMAT_PCM, 2, 48000, 16), STInt16},
      {"pcm20", waveType(WAVE_FORMAT_PCM, 2, 48000, 20), STUninitialized},
      {"pcm24", waveType(WAVE_FORMAT_PCM, 2, 48000, 24), STInt24},
      {"pcm32", waveType(WAVE_FORMAT_PCM, 2, 48000, 32), STInt32},
      {"pcm64", waveType(WAVE_FORMAT_PCM, 2, 48000, 64), STUninitialized},
      {"float16", waveType(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 16, MEDIASUBTYPE_IEEE_FLOAT), STUninitialized},
      {"float32", waveType(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32, MEDIASUBTYPE_IEEE_FLOAT), STFloat32},
      {"float64", waveType(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 64, MEDIASUBTYPE_IEEE_FLOAT), STFloat64},
      {"ext_pcm8", extensible(8, 8, pcm), STUInt8},
      {"ext_pcm16", extensible(16, 16, pcm), STInt16},
      {"ext_pcm20_in_24", extensible(24, 20, pcm), STInt20},
      {"ext_pcm24", extensible(24, 24, pcm), STInt24},
      {"ext_pcm32", extensible(32, 32, pcm), STInt32},
      {"ext_float32", extensible(32, 32, ieee), STFloat32},
      {"ext_float64", extensible(64, 64, ieee), STFloat64},
      {"ext_float24", extensible(24, 24, ieee), STUninitialized},
      {"ext_other_subformat", extensible(16, 16, MEDIASUBTYPE_DOLBY_AC3_SPDIF), STUninitialized},
      {"ac3_spdif", waveType(WAVE_FORMAT_DOLBY_AC3_SPDIF, 2, 48000, 16, MEDIASUBTYPE_DOLBY_AC3_SPDIF),
       STUninitialized},
      // A container wider than its valid bits would be read as other audio.
      {"ext_pcm24_in_32", extensible(32, 24, pcm), STUninitialized},
      {"ext_pcm20_in_32", extensible(32, 20, pcm), STUninitialized},
      // A block alignment that is not the channels' samples side by side
      // would be read past the sample's end or as other audio.
      {"pcm16_block_2", withBlockAlign(waveType(WAVE_FORMAT_PCM, 2, 48000, 16), 2), STUninitialized},
      {"pcm16_block_8", withBlockAlign(waveType(WAVE_FORMAT_PCM, 2, 48000, 16), 8), STUninitialized},
      {"pcm16_block_0", withBlockAlign(waveType(WAVE_FORMAT_PCM, 2, 48000, 16), 0), STUninitialized},
      {"no_channels", waveType(WAVE_FORMAT_PCM, 0, 48000, 16), STUninitialized},
  };
}

TEST(SampleType, OfEachFormat) {
  for (FormatCase& c : formatCases()) {
    const AM_MEDIA_TYPE* mt = c.type.get();
    // A mismatch doesn't stop the loop, so one run reports every failing row by its name.
    EXPECT_EQ(c.expected, sampleTypeOf(mt->pbFormat, mt->cbFormat)) << c.name;
  }
}

TEST(SampleType, ShortOrMissingBlocksHaveNone) {
  WaveType plain = waveType(WAVE_FORMAT_PCM, 2, 48000, 16);
  // The length would be enough for a WAVEFORMATEX (18 bytes), so only the null pointer can cause
  // the refusal.
  EXPECT_EQ(STUninitialized, sampleTypeOf(nullptr, 18));
  EXPECT_EQ(STUninitialized, sampleTypeOf(plain.get()->pbFormat, 17));
  WaveType ext = extensible(16, 16, KSDATAFORMAT_SUBTYPE_PCM);
  // The pair brackets the size of WAVEFORMATEXTENSIBLE, 40 bytes. The block is the same both times
  // and only the stated length changes, so the refusal at 39 comes from the length.
  EXPECT_EQ(STInt16, sampleTypeOf(ext.get()->pbFormat, 40));
  EXPECT_EQ(STUninitialized, sampleTypeOf(ext.get()->pbFormat, 39));
}

// The engine is linked into this program, not loaded as the module.
TEST(ModuleDir, FailsWhenTheModuleIsNotLoadedUnderItsName) {
  // Filled beforehand so that a failing call which still wrote to its output would show.
  std::string folder = "unchanged";
  EXPECT_FALSE(getModuleDir(folder));
  EXPECT_EQ("unchanged", folder);
}

}  // namespace
