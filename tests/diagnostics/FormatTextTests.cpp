#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "DiagnosticLog.h"
#include "platform.h"
#include "WaveTypes.h"

namespace {

std::vector<std::string> dumpLines(const AM_MEDIA_TYPE& mt) {
  std::ostringstream out;
  dumpFormat(out, mt);
  std::istringstream in(out.str());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

AM_MEDIA_TYPE audioType(const GUID& subtype, BYTE* format, ULONG size) {
  AM_MEDIA_TYPE mt{};
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = subtype;
  mt.formattype = FORMAT_WaveFormatEx;
  mt.cbFormat = size;
  mt.pbFormat = format;
  return mt;
}

WAVEFORMATEX cdFormat() { return waveFormat(WAVE_FORMAT_PCM, 2, 44100, 16); }

TEST(GuidName, NamesTheAudioGuids) {
  EXPECT_STREQ(guidName(MEDIASUBTYPE_PCM), "MEDIASUBTYPE_PCM");
  EXPECT_STREQ(guidName(KSDATAFORMAT_SUBTYPE_PCM), "MEDIASUBTYPE_PCM");
  EXPECT_STREQ(guidName(MEDIATYPE_Audio), "MEDIATYPE_Audio");
  EXPECT_STREQ(guidName(MEDIASUBTYPE_IEEE_FLOAT), "MEDIASUBTYPE_IEEE_FLOAT");
  EXPECT_STREQ(guidName(KSDATAFORMAT_SUBTYPE_IEEE_FLOAT), "MEDIASUBTYPE_IEEE_FLOAT");
  EXPECT_STREQ(guidName(MEDIASUBTYPE_DOLBY_AC3_SPDIF), "MEDIASUBTYPE_DOLBY_AC3_SPDIF");
  EXPECT_STREQ(guidName(FORMAT_WaveFormatEx), "");
  EXPECT_STREQ(guidName(GUID_NULL), "");
}

TEST(DumpFormat, PcmGivesThreeLines) {
  WAVEFORMATEX wf = cdFormat();
  const auto mt = audioType(MEDIASUBTYPE_PCM, reinterpret_cast<BYTE*>(&wf), sizeof wf);
  EXPECT_EQ(dumpLines(mt), (std::vector<std::string>{
                               "MEDIATYPE_Audio MEDIASUBTYPE_PCM",
                               "chan: 2 bits: 16 cbSize: 0 bytesPerS: 176400 Align: 4 freq: 44100",
                               "Format: unknown format Tag: 1",
                           }));
}

TEST(DumpFormat, ExtensibleOfFortyBytesAddsItsFields) {
  ASSERT_EQ(sizeof(WAVEFORMATEXTENSIBLE), 40u);
  WAVEFORMATEXTENSIBLE wfx{};
  wfx.Format = cdFormat();
  wfx.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  wfx.Format.cbSize = 22;
  wfx.Samples.wValidBitsPerSample = 16;
  wfx.dwChannelMask = 3;
  wfx.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  auto mt = audioType(MEDIASUBTYPE_PCM, reinterpret_cast<BYTE*>(&wfx), sizeof wfx);
  auto lines = dumpLines(mt);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "Format: WAVE_FORMAT_EXTENSIBLE");
  EXPECT_EQ(lines[3], "valid: 16 mask: 3 subf: MEDIASUBTYPE_PCM");

  mt.cbFormat = 39;
  EXPECT_EQ(dumpLines(mt).size(), 3u);
}

TEST(DumpFormat, NamesTheKnownFormatTags) {
  const struct {
    WORD tag;
    const char* line;
  } cases[] = {
      {0x0050, "Format: WAVE_FORMAT_MPEG"},
      {0x0055, "Format: WAVE_FORMAT_MPEGLAYER3"},
      {0x0092, "Format: WAVE_FORMAT_DOLBY_AC3_SPDIF"},
      {0xFFFE, "Format: WAVE_FORMAT_EXTENSIBLE"},
      {0x0003, "Format: unknown format Tag: 3"},
      {0xFFFF, "Format: unknown format Tag: 65535"},
  };
  for (const auto& c : cases) {
    WAVEFORMATEX wf = cdFormat();
    wf.wFormatTag = c.tag;
    const auto lines = dumpLines(audioType(MEDIASUBTYPE_PCM, reinterpret_cast<BYTE*>(&wf), sizeof wf));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], c.line);
  }
}

TEST(DumpFormat, OtherFormatTypeOrShortBlockGivesTheFirstLineOnly) {
  WAVEFORMATEX wf = cdFormat();
  auto mt = audioType(MEDIASUBTYPE_IEEE_FLOAT, reinterpret_cast<BYTE*>(&wf), sizeof wf);
  mt.formattype = GUID_NULL;
  EXPECT_EQ(dumpLines(mt), std::vector<std::string>{"MEDIATYPE_Audio MEDIASUBTYPE_IEEE_FLOAT"});

  mt.formattype = FORMAT_WaveFormatEx;
  mt.cbFormat = sizeof(WAVEFORMATEX) - 1;
  EXPECT_EQ(dumpLines(mt).size(), 1u);
  mt.cbFormat = sizeof wf;
  mt.pbFormat = nullptr;
  EXPECT_EQ(dumpLines(mt).size(), 1u);

  AM_MEDIA_TYPE unknown{};
  EXPECT_EQ(dumpLines(unknown), std::vector<std::string>{" "});
}

TEST(ErrorName, NamesKnownResults) {
  const struct {
    std::uint32_t hr;
    const char* name;
  } cases[] = {
      {0x00000000, "S_OK"},
      {0x00000001, "S_FALSE"},
      {0x80004003, "E_POINTER"},
      {0x80070057, "E_INVALIDARG"},
      {0x80040227, "VFW_E_WRONG_STATE"},
      {0x00040103, "VFW_S_NO_MORE_ITEMS"},
      {0x88780096, "DSERR_BUFFERLOST"},
      {0x88781161, "DSERR_OBJECTNOTFOUND"},
      {0x0878000A, "DS_NO_VIRTUALIZATION"},
      {0x12345678, "0x12345678"},
      {0x80040000, "0x80040000"},
      {0xFFFFFFFF, "0xFFFFFFFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorName(static_cast<HRESULT>(c.hr)), c.name);
}

// Against the platform's own declarations: the SDK headers on Windows, ours on
// Linux. DirectSound's aliases of COM codes come out under the COM name.
TEST(ErrorName, AgreesWithThePlatformHeaders) {
  EXPECT_EQ(errorName(E_OUTOFMEMORY), "E_OUTOFMEMORY");
  EXPECT_EQ(errorName(E_NOTIMPL), "E_NOTIMPL");
  EXPECT_EQ(errorName(E_FAIL), "E_FAIL");
  EXPECT_EQ(errorName(DSERR_INVALIDPARAM), "E_INVALIDARG");
  EXPECT_EQ(errorName(DSERR_NOAGGREGATION), "CLASS_E_NOAGGREGATION");
  EXPECT_EQ(errorName(DSERR_BUFFERLOST), "DSERR_BUFFERLOST");
  EXPECT_EQ(errorName(DSERR_BADFORMAT), "DSERR_BADFORMAT");
  EXPECT_EQ(errorName(DSERR_NODRIVER), "DSERR_NODRIVER");
  EXPECT_EQ(errorName(DSERR_PRIOLEVELNEEDED), "DSERR_PRIOLEVELNEEDED");
  EXPECT_EQ(errorName(VFW_E_NOT_CONNECTED), "VFW_E_NOT_CONNECTED");
  EXPECT_EQ(errorName(VFW_E_WRONG_STATE), "VFW_E_WRONG_STATE");
  EXPECT_EQ(errorName(VFW_E_TYPE_NOT_ACCEPTED), "VFW_E_TYPE_NOT_ACCEPTED");
  EXPECT_EQ(errorName(VFW_E_ALREADY_CONNECTED), "VFW_E_ALREADY_CONNECTED");
  EXPECT_EQ(errorName(VFW_E_NO_ALLOCATOR), "VFW_E_NO_ALLOCATOR");
  EXPECT_EQ(errorName(VFW_S_STATE_INTERMEDIATE), "VFW_S_STATE_INTERMEDIATE");
  EXPECT_EQ(errorName(VFW_E_SAMPLE_REJECTED), "VFW_E_SAMPLE_REJECTED");
}

}  // namespace
