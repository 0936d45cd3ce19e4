// The declared facts the renderer depends on, checked against literal
// values: on Windows this verifies the expectations against the SDK, on Linux
// our own declarations against the same expectations.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform.h"

namespace {

// Prints the digits in capitals, so the expected texts must be in capitals too. Data1, Data2 and
// Data3 are printed as numbers, so byte order in memory plays no part; Data4 is printed byte by
// byte, two bytes before the last dash and six after it. IID_IUnknown, whose Data4 is C0 00 00 00
// 00 00 00 46, ends in C000-000000000046.
std::string guidText(const GUID& g) {
  // 32 digits, 4 dashes and the terminator make 37 characters, so 40 hold the text whole.
  char text[40];
  // The padded widths keep leading zeros, without which 0x10 would print as 10 and not as 0010.
  // Data1 is cast because the Windows SDK declares it as unsigned long, while %X takes an unsigned
  // int; the narrower fields are promoted when passed.
  std::snprintf(text, sizeof text, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return text;
}

struct GuidCase {
  const char* name;
  const GUID& value;
  const char* expected;
};

// GUIDs are compared as plain 16-byte values, so a wrong digit would still compile and only show
// as an interface or format that isn't recognised. Some names share a value: MEDIASUBTYPE_PCM and
// KSDATAFORMAT_SUBTYPE_PCM both expect 00000001-0000-0010-8000-00AA00389B71, and the two IEEE
// float names agree likewise.
TEST(PlatformLayout, GuidsHaveThePlatformValues) {
  // In the wave format rows ending in 0000-0010-8000-00AA00389B71 the first field is the format
  // tag: 1 for PCM, 3 for IEEE float, 0x50 for MPEG audio, 0x92 for AC-3 over S/PDIF. The
  // WAVE_FORMAT constants further down expect the same numbers, so the two tables must agree.
  const GuidCase cases[] = {
    {"IID_IUnknown", IID_IUnknown, "00000000-0000-0000-C000-000000000046"},
    {"IID_IClassFactory", IID_IClassFactory, "00000001-0000-0000-C000-000000000046"},
    {"IID_IPersist", IID_IPersist, "0000010C-0000-0000-C000-000000000046"},
    {"IID_IPersistStream", IID_IPersistStream, "00000109-0000-0000-C000-000000000046"},
    {"IID_IDispatch", IID_IDispatch, "00020400-0000-0000-C000-000000000046"},
    {"IID_ITypeInfo", IID_ITypeInfo, "00020401-0000-0000-C000-000000000046"},
    {"IID_ISpecifyPropertyPages", IID_ISpecifyPropertyPages, "B196B28B-BAB4-101A-B69C-00AA00341D07"},
    {"IID_IPropertyPageSite", IID_IPropertyPageSite, "B196B28C-BAB4-101A-B69C-00AA00341D07"},
    {"IID_IPropertyPage", IID_IPropertyPage, "B196B28D-BAB4-101A-B69C-00AA00341D07"},
    {"IID_IPin", IID_IPin, "56A86891-0AD4-11CE-B03A-0020AF0BA770"},
    {"IID_IEnumPins", IID_IEnumPins, "56A86892-0AD4-11CE-B03A-0020AF0BA770"},
    {"IID_IEnumFilters", IID_IEnumFilters, "56A86893-0AD4-11CE-B03A-0020AF0BA770"},
    {"IID_IBaseFilter", IID_IBaseFilter, "56A86895-0AD4-11CE-B03A-0020AF0BA770"},
    {"IID_IReferenceClock", IID_IReferenceClock, "56A86897-0AD4-11CE-B03A-0020AF0BA770"},
    {"IID_IMediaFilter", IID_IMediaFilter, "56A86899-0AD4-11CE-B03A-0020AF0BA770"},
    {"IID_IMediaSample", IID_IMediaSample, "56A8689A-0AD4-11CE-B03A-0020AF0BA770"},
    {"IID_IMemAllocator", IID_IMemAllocator, "56A8689C-0AD4-11CE-B03A-0020AF0BA770"},
    {"IID_IMemInputPin", IID_IMemInputPin, "56A8689D-0AD4-11CE-B03A-0020AF0BA770"},
    {"IID_IFilterGraph", IID_IFilterGraph, "56A8689F-0AD4-11CE-B03A-0020AF0BA770"},
    {"IID_IMediaEventSink", IID_IMediaEventSink, "56A868A2-0AD4-11CE-B03A-0020AF0BA770"},
    {"IID_IQualityControl", IID_IQualityControl, "56A868A5-0AD4-11CE-B03A-0020AF0BA770"},
    {"IID_IGraphBuilder", IID_IGraphBuilder, "56A868A9-0AD4-11CE-B03A-0020AF0BA770"},
    {"IID_IMediaControl", IID_IMediaControl, "56A868B1-0AD4-11CE-B03A-0020AF0BA770"},
    {"IID_IMediaPosition", IID_IMediaPosition, "56A868B2-0AD4-11CE-B03A-0020AF0BA770"},
    {"IID_IBasicAudio", IID_IBasicAudio, "56A868B3-0AD4-11CE-B03A-0020AF0BA770"},
    {"IID_IEnumMediaTypes", IID_IEnumMediaTypes, "89C31040-846B-11CE-97D3-00AA0055595A"},
    {"IID_IMediaSeeking", IID_IMediaSeeking, "36B73880-C2C8-11CF-8B46-00805F6CEF60"},
    {"IID_IFilterGraph2", IID_IFilterGraph2, "36B73882-C2C8-11CF-8B46-00805F6CEF60"},
    {"IID_IMediaSample2", IID_IMediaSample2, "36B73884-C2C8-11CF-8B46-00805F6CEF60"},
    {"IID_IAMFilterMiscFlags", IID_IAMFilterMiscFlags, "2DD74950-A890-11D1-ABE8-00A0C905F375"},
    {"IID_IAMovieSetup", IID_IAMovieSetup, "A3D8CEC0-7E5A-11CF-BBC5-00805F6CEF20"},
    {"MEDIATYPE_Video", MEDIATYPE_Video, "73646976-0000-0010-8000-00AA00389B71"},
    {"MEDIATYPE_Audio", MEDIATYPE_Audio, "73647561-0000-0010-8000-00AA00389B71"},
    {"MEDIATYPE_Text", MEDIATYPE_Text, "73747874-0000-0010-8000-00AA00389B71"},
    {"MEDIATYPE_Midi", MEDIATYPE_Midi, "7364696D-0000-0010-8000-00AA00389B71"},
    {"MEDIATYPE_Stream", MEDIATYPE_Stream, "E436EB83-524F-11CE-9F53-0020AF0BA770"},
    {"MEDIASUBTYPE_PCM", MEDIASUBTYPE_PCM, "00000001-0000-0010-8000-00AA00389B71"},
    {"MEDIASUBTYPE_IEEE_FLOAT", MEDIASUBTYPE_IEEE_FLOAT, "00000003-0000-0010-8000-00AA00389B71"},
    {"MEDIASUBTYPE_DRM_Audio", MEDIASUBTYPE_DRM_Audio, "00000009-0000-0010-8000-00AA00389B71"},
    {"MEDIASUBTYPE_MPEG1AudioPayload", MEDIASUBTYPE_MPEG1AudioPayload, "00000050-0000-0010-8000-00AA00389B71"},
    {"MEDIASUBTYPE_DOLBY_AC3_SPDIF", MEDIASUBTYPE_DOLBY_AC3_SPDIF, "00000092-0000-0010-8000-00AA00389B71"},
    {"MEDIASUBTYPE_MPEG1Audio", MEDIASUBTYPE_MPEG1Audio, "E436EB87-524F-11CE-9F53-0020AF0BA770"},
    {"MEDIASUBTYPE_WAVE", MEDIASUBTYPE_WAVE, "E436EB8B-524F-11CE-9F53-0020AF0BA770"},
    {"MEDIASUBTYPE_MPEG2_AUDIO", MEDIASUBTYPE_MPEG2_AUDIO, "E06D802B-DB46-11CF-B4D1-00805F6CBBEA"},
    {"MEDIASUBTYPE_DOLBY_AC3", MEDIASUBTYPE_DOLBY_AC3, "E06D802C-DB46-11CF-B4D1-00805F6CBBEA"},
    {"FORMAT_None", FORMAT_None, "0F6417D6-C318-11D0-A43F-00A0C9223196"},
    {"FORMAT_VideoInfo", FORMAT_VideoInfo, "05589F80-C356-11CE-BF01-00AA0055595A"},
    {"FORMAT_WaveFormatEx", FORMAT_WaveFormatEx, "05589F81-C356-11CE-BF01-00AA0055595A"},
    {"TIME_FORMAT_NONE", TIME_FORMAT_NONE, "00000000-0000-0000-0000-000000000000"},
    {"TIME_FORMAT_FRAME", TIME_FORMAT_FRAME, "7B785570-8C82-11CF-BC0C-00AA00AC74F6"},
    {"TIME_FORMAT_BYTE", TIME_FORMAT_BYTE, "7B785571-8C82-11CF-BC0C-00AA00AC74F6"},
    {"TIME_FORMAT_SAMPLE", TIME_FORMAT_SAMPLE, "7B785572-8C82-11CF-BC0C-00AA00AC74F6"},
    {"TIME_FORMAT_FIELD", TIME_FORMAT_FIELD, "7B785573-8C82-11CF-BC0C-00AA00AC74F6"},
    {"TIME_FORMAT_MEDIA_TIME", TIME_FORMAT_MEDIA_TIME, "7B785574-8C82-11CF-BC0C-00AA00AC74F6"},
    {"CLSID_SystemClock", CLSID_SystemClock, "E436EBB1-524F-11CE-9F53-0020AF0BA770"},
    {"CLSID_FilterMapper", CLSID_FilterMapper, "E436EBB2-524F-11CE-9F53-0020AF0BA770"},
    {"CLSID_FilterGraph", CLSID_FilterGraph, "E436EBB3-524F-11CE-9F53-0020AF0BA770"},
    {"CLSID_FilterMapper2", CLSID_FilterMapper2, "CDA42200-BD88-11D0-BD4E-00A0C911CE86"},
    {"CLSID_DSoundRender", CLSID_DSoundRender, "79376820-07D0-11CF-A24D-0020AFD79767"},
    {"CLSID_AudioRender", CLSID_AudioRender, "E30629D1-27E5-11CE-875D-00608CB78066"},
    {"CLSID_AudioRendererCategory", CLSID_AudioRendererCategory, "E0F158E1-CB04-11D0-BD4E-00A0C911CE86"},
    {"CLSID_LegacyAmFilterCategory", CLSID_LegacyAmFilterCategory, "083863F1-70DE-11D0-BD40-00A0C911CE86"},
    {"KSDATAFORMAT_SUBTYPE_WAVEFORMATEX", KSDATAFORMAT_SUBTYPE_WAVEFORMATEX, "00000000-0000-0010-8000-00AA00389B71"},
    {"KSDATAFORMAT_SUBTYPE_PCM", KSDATAFORMAT_SUBTYPE_PCM, "00000001-0000-0010-8000-00AA00389B71"},
    {"KSDATAFORMAT_SUBTYPE_IEEE_FLOAT", KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, "00000003-0000-0010-8000-00AA00389B71"},
  };
  // guidText returns a std::string, so EXPECT_EQ compares characters and not two pointers, and a
  // failure prints both GUIDs in readable form. Being an EXPECT, it lets the loop go on, and one
  // run reports every row that differs.
  for (const auto& c : cases) EXPECT_EQ(guidText(c.value), c.expected) << c.name;
}

struct ResultCase {
  const char* name;
  HRESULT value;
  // Unsigned, since a failure code such as 0x80040200 has its top bit set and lies beyond the
  // range of a signed 32-bit HRESULT.
  std::uint32_t expected;
};

// The top bit of an HRESULT tells failure from success, and SUCCEEDED and FAILED look at nothing
// else. The VFW_S rows therefore expect 0x0004xxxx and the VFW_E rows 0x8004xxxx.
// VFW_S_DUPLICATE_NAME, 0x0004022D, and VFW_E_DUPLICATE_NAME, 0x8004022D, differ in that bit
// alone, so comparing only the low 16 bits would take one for the other.
TEST(PlatformLayout, DirectShowResultsHaveThePlatformValues) {
  // Successes and failures draw on one run of codes: the failures go from 0x80040236 to
  // 0x80040238, and 0x237 belongs to VFW_S_STATE_INTERMEDIATE. A jump in one family can thus be
  // filled by the other. The last two rows begin with 0x8007 because they belong to facility 7,
  // the Win32 errors, and not to facility 4.
  const ResultCase cases[] = {
    {"VFW_S_NO_MORE_ITEMS", VFW_S_NO_MORE_ITEMS, 0x00040103u},
    {"VFW_S_DUPLICATE_NAME", VFW_S_DUPLICATE_NAME, 0x0004022Du},
    {"VFW_S_STATE_INTERMEDIATE", VFW_S_STATE_INTERMEDIATE, 0x00040237u},
    {"VFW_S_PARTIAL_RENDER", VFW_S_PARTIAL_RENDER, 0x00040242u},
    {"VFW_S_SOME_DATA_IGNORED", VFW_S_SOME_DATA_IGNORED, 0x00040245u},
    {"VFW_S_CONNECTIONS_DEFERRED", VFW_S_CONNECTIONS_DEFERRED, 0x00040246u},
    {"VFW_S_RESOURCE_NOT_NEEDED", VFW_S_RESOURCE_NOT_NEEDED, 0x00040250u},
    {"VFW_S_MEDIA_TYPE_IGNORED", VFW_S_MEDIA_TYPE_IGNORED, 0x00040254u},
    {"VFW_S_VIDEO_NOT_RENDERED", VFW_S_VIDEO_NOT_RENDERED, 0x00040257u},
    {"VFW_S_AUDIO_NOT_RENDERED", VFW_S_AUDIO_NOT_RENDERED, 0x00040258u},
    {"VFW_S_RPZA", VFW_S_RPZA, 0x0004025Au},
    {"VFW_S_ESTIMATED", VFW_S_ESTIMATED, 0x00040260u},
    {"VFW_S_RESERVED", VFW_S_RESERVED, 0x00040263u},
    {"VFW_S_STREAM_OFF", VFW_S_STREAM_OFF, 0x00040267u},
    {"VFW_S_CANT_CUE", VFW_S_CANT_CUE, 0x00040268u},
    {"VFW_S_NO_STOP_TIME", VFW_S_NO_STOP_TIME, 0x00040270u},
    {"VFW_S_NOPREVIEWPIN", VFW_S_NOPREVIEWPIN, 0x0004027Eu},
    {"VFW_S_DVD_NON_ONE_SEQUENTIAL", VFW_S_DVD_NON_ONE_SEQUENTIAL, 0x00040280u},
    {"VFW_S_DVD_CHANNEL_CONTENTS_NOT_AVAILABLE", VFW_S_DVD_CHANNEL_CONTENTS_NOT_AVAILABLE, 0x0004028Cu},
    {"VFW_S_DVD_NOT_ACCURATE", VFW_S_DVD_NOT_ACCURATE, 0x0004028Du},
    {"VFW_E_INVALIDMEDIATYPE", VFW_E_INVALIDMEDIATYPE, 0x80040200u},
    {"VFW_E_INVALIDSUBTYPE", VFW_E_INVALIDSUBTYPE, 0x80040201u},
    {"VFW_E_NEED_OWNER", VFW_E_NEED_OWNER, 0x80040202u},
    {"VFW_E_ENUM_OUT_OF_SYNC", VFW_E_ENUM_OUT_OF_SYNC, 0x80040203u},
    {"VFW_E_ALREADY_CONNECTED", VFW_E_ALREADY_CONNECTED, 0x80040204u},
    {"VFW_E_FILTER_ACTIVE", VFW_E_FILTER_ACTIVE, 0x80040205u},
    {"VFW_E_NO_TYPES", VFW_E_NO_TYPES, 0x80040206u},
    {"VFW_E_NO_ACCEPTABLE_TYPES", VFW_E_NO_ACCEPTABLE_TYPES, 0x80040207u},
    {"VFW_E_INVALID_DIRECTION", VFW_E_INVALID_DIRECTION, 0x80040208u},
    {"VFW_E_NOT_CONNECTED", VFW_E_NOT_CONNECTED, 0x80040209u},
    {"VFW_E_NO_ALLOCATOR", VFW_E_NO_ALLOCATOR, 0x8004020Au},
    {"VFW_E_RUNTIME_ERROR", VFW_E_RUNTIME_ERROR, 0x8004020Bu},
    {"VFW_E_BUFFER_NOTSET", VFW_E_BUFFER_NOTSET, 0x8004020Cu},
    {"VFW_E_BUFFER_OVERFLOW", VFW_E_BUFFER_OVERFLOW, 0x8004020Du},
    {"VFW_E_BADALIGN", VFW_E_BADALIGN, 0x8004020Eu},
    {"VFW_E_ALREADY_COMMITTED", VFW_E_ALREADY_COMMITTED, 0x8004020Fu},
    {"VFW_E_BUFFERS_OUTSTANDING", VFW_E_BUFFERS_OUTSTANDING, 0x80040210u},
    {"VFW_E_NOT_COMMITTED", VFW_E_NOT_COMMITTED, 0x80040211u},
    {"VFW_E_SIZENOTSET", VFW_E_SIZENOTSET, 0x80040212u},
    {"VFW_E_NO_CLOCK", VFW_E_NO_CLOCK, 0x80040213u},
    {"VFW_E_NO_SINK", VFW_E_NO_SINK, 0x80040214u},
    {"VFW_E_NO_INTERFACE", VFW_E_NO_INTERFACE, 0x80040215u},
    {"VFW_E_NOT_FOUND", VFW_E_NOT_FOUND, 0x80040216u},
    {"VFW_E_CANNOT_CONNECT", VFW_E_CANNOT_CONNECT, 0x80040217u},
    {"VFW_E_CANNOT_RENDER", VFW_E_CANNOT_RENDER, 0x80040218u},
    {"VFW_E_CHANGING_FORMAT", VFW_E_CHANGING_FORMAT, 0x80040219u},
    {"VFW_E_NO_COLOR_KEY_SET", VFW_E_NO_COLOR_KEY_SET, 0x8004021Au},
    {"VFW_E_NOT_OVERLAY_CONNECTION", VFW_E_NOT_OVERLAY_CONNECTION, 0x8004021Bu},
    {"VFW_E_NOT_SAMPLE_CONNECTION", VFW_E_NOT_SAMPLE_CONNECTION, 0x8004021Cu},
    {"VFW_E_PALETTE_SET", VFW_E_PALETTE_SET, 0x8004021Du},
    {"VFW_E_COLOR_KEY_SET", VFW_E_COLOR_KEY_SET, 0x8004021Eu},
    {"VFW_E_NO_COLOR_KEY_FOUND", VFW_E_NO_COLOR_KEY_FOUND, 0x8004021Fu},
    {"VFW_E_NO_PALETTE_AVAILABLE", VFW_E_NO_PALETTE_AVAILABLE, 0x80040220u},
    {"VFW_E_NO_DISPLAY_PALETTE", VFW_E_NO_DISPLAY_PALETTE, 0x80040221u},
    {"VFW_E_TOO_MANY_COLORS", VFW_E_TOO_MANY_COLORS, 0x80040222u},
    {"VFW_E_STATE_CHANGED", VFW_E_STATE_CHANGED, 0x80040223u},
    {"VFW_E_NOT_STOPPED", VFW_E_NOT_STOPPED, 0x80040224u},
    {"VFW_E_NOT_PAUSED", VFW_E_NOT_PAUSED, 0x80040225u},
    {"VFW_E_NOT_RUNNING", VFW_E_NOT_RUNNING, 0x80040226u},
    {"VFW_E_WRONG_STATE", VFW_E_WRONG_STATE, 0x80040227u},
    {"VFW_E_START_TIME_AFTER_END", VFW_E_START_TIME_AFTER_END, 0x80040228u},
    {"VFW_E_INVALID_RECT", VFW_E_INVALID_RECT, 0x80040229u},
    {"VFW_E_TYPE_NOT_ACCEPTED", VFW_E_TYPE_NOT_ACCEPTED, 0x8004022Au},
    {"VFW_E_SAMPLE_REJECTED", VFW_E_SAMPLE_REJECTED, 0x8004022Bu},
    {"VFW_E_SAMPLE_REJECTED_EOS", VFW_E_SAMPLE_REJECTED_EOS, 0x8004022Cu},
    {"VFW_E_DUPLICATE_NAME", VFW_E_DUPLICATE_NAME, 0x8004022Du},
    {"VFW_E_TIMEOUT", VFW_E_TIMEOUT, 0x8004022Eu},
    {"VFW_E_INVALID_FILE_FORMAT", VFW_E_INVALID_FILE_FORMAT, 0x8004022Fu},
    {"VFW_E_ENUM_OUT_OF_RANGE", VFW_E_ENUM_OUT_OF_RANGE, 0x80040230u},
    {"VFW_E_CIRCULAR_GRAPH", VFW_E_CIRCULAR_GRAPH, 0x80040231u},
    {"VFW_E_NOT_ALLOWED_TO_SAVE", VFW_E_NOT_ALLOWED_TO_SAVE, 0x80040232u},
    {"VFW_E_TIME_ALREADY_PASSED", VFW_E_TIME_ALREADY_PASSED, 0x80040233u},
    {"VFW_E_ALREADY_CANCELLED", VFW_E_ALREADY_CANCELLED, 0x80040234u},
    {"VFW_E_CORRUPT_GRAPH_FILE", VFW_E_CORRUPT_GRAPH_FILE, 0x80040235u},
    {"VFW_E_ADVISE_ALREADY_SET", VFW_E_ADVISE_ALREADY_SET, 0x80040236u},
    {"VFW_E_NO_MODEX_AVAILABLE", VFW_E_NO_MODEX_AVAILABLE, 0x80040238u},
    {"VFW_E_NO_ADVISE_SET", VFW_E_NO_ADVISE_SET, 0x80040239u},
    {"VFW_E_NO_FULLSCREEN", VFW_E_NO_FULLSCREEN, 0x8004023Au},
    {"VFW_E_IN_FULLSCREEN_MODE", VFW_E_IN_FULLSCREEN_MODE, 0x8004023Bu},
    {"VFW_E_UNKNOWN_FILE_TYPE", VFW_E_UNKNOWN_FILE_TYPE, 0x80040240u},
    {"VFW_E_CANNOT_LOAD_SOURCE_FILTER", VFW_E_CANNOT_LOAD_SOURCE_FILTER, 0x80040241u},
    {"VFW_E_FILE_TOO_SHORT", VFW_E_FILE_TOO_SHORT, 0x80040243u},
    {"VFW_E_INVALID_FILE_VERSION", VFW_E_INVALID_FILE_VERSION, 0x80040244u},
    {"VFW_E_INVALID_CLSID", VFW_E_INVALID_CLSID, 0x80040247u},
    {"VFW_E_INVALID_MEDIA_TYPE", VFW_E_INVALID_MEDIA_TYPE, 0x80040248u},
    {"VFW_E_SAMPLE_TIME_NOT_SET", VFW_E_SAMPLE_TIME_NOT_SET, 0x80040249u},
    {"VFW_E_MEDIA_TIME_NOT_SET", VFW_E_MEDIA_TIME_NOT_SET, 0x80040251u},
    {"VFW_E_NO_TIME_FORMAT_SET", VFW_E_NO_TIME_FORMAT_SET, 0x80040252u},
    {"VFW_E_MONO_AUDIO_HW", VFW_E_MONO_AUDIO_HW, 0x80040253u},
    {"VFW_E_NO_DECOMPRESSOR", VFW_E_NO_DECOMPRESSOR, 0x80040255u},
    {"VFW_E_NO_AUDIO_HARDWARE", VFW_E_NO_AUDIO_HARDWARE, 0x80040256u},
    {"VFW_E_RPZA", VFW_E_RPZA, 0x80040259u},
    {"VFW_E_PROCESSOR_NOT_SUITABLE", VFW_E_PROCESSOR_NOT_SUITABLE, 0x8004025Bu},
    {"VFW_E_UNSUPPORTED_AUDIO", VFW_E_UNSUPPORTED_AUDIO, 0x8004025Cu},
    {"VFW_E_UNSUPPORTED_VIDEO", VFW_E_UNSUPPORTED_VIDEO, 0x8004025Du},
    {"VFW_E_MPEG_NOT_CONSTRAINED", VFW_E_MPEG_NOT_CONSTRAINED, 0x8004025Eu},
    {"VFW_E_NOT_IN_GRAPH", VFW_E_NOT_IN_GRAPH, 0x8004025Fu},
    {"VFW_E_NO_TIME_FORMAT", VFW_E_NO_TIME_FORMAT, 0x80040261u},
    {"VFW_E_READ_ONLY", VFW_E_READ_ONLY, 0x80040262u},
    {"VFW_E_BUFFER_UNDERFLOW", VFW_E_BUFFER_UNDERFLOW, 0x80040264u},
    {"VFW_E_UNSUPPORTED_STREAM", VFW_E_UNSUPPORTED_STREAM, 0x80040265u},
    {"VFW_E_NO_TRANSPORT", VFW_E_NO_TRANSPORT, 0x80040266u},
    {"VFW_E_BAD_VIDEOCD", VFW_E_BAD_VIDEOCD, 0x80040269u},
    {"VFW_E_OUT_OF_VIDEO_MEMORY", VFW_E_OUT_OF_VIDEO_MEMORY, 0x80040271u},
    {"VFW_E_VP_NEGOTIATION_FAILED", VFW_E_VP_NEGOTIATION_FAILED, 0x80040272u},
    {"VFW_E_DDRAW_CAPS_NOT_SUITABLE", VFW_E_DDRAW_CAPS_NOT_SUITABLE, 0x80040273u},
    {"VFW_E_NO_VP_HARDWARE", VFW_E_NO_VP_HARDWARE, 0x80040274u},
    {"VFW_E_NO_CAPTURE_HARDWARE", VFW_E_NO_CAPTURE_HARDWARE, 0x80040275u},
    {"VFW_E_DVD_OPERATION_INHIBITED", VFW_E_DVD_OPERATION_INHIBITED, 0x80040276u},
    {"VFW_E_DVD_INVALIDDOMAIN", VFW_E_DVD_INVALIDDOMAIN, 0x80040277u},
    {"VFW_E_DVD_NO_BUTTON", VFW_E_DVD_NO_BUTTON, 0x80040278u},
    {"VFW_E_DVD_GRAPHNOTREADY", VFW_E_DVD_GRAPHNOTREADY, 0x80040279u},
    {"VFW_E_DVD_RENDERFAIL", VFW_E_DVD_RENDERFAIL, 0x8004027Au},
    {"VFW_E_DVD_DECNOTENOUGH", VFW_E_DVD_DECNOTENOUGH, 0x8004027Bu},
    {"VFW_E_DDRAW_VERSION_NOT_SUITABLE", VFW_E_DDRAW_VERSION_NOT_SUITABLE, 0x8004027Cu},
    {"VFW_E_COPYPROT_FAILED", VFW_E_COPYPROT_FAILED, 0x8004027Du},
    {"VFW_E_TIME_EXPIRED", VFW_E_TIME_EXPIRED, 0x8004027Fu},
    {"VFW_E_DVD_WRONG_SPEED", VFW_E_DVD_WRONG_SPEED, 0x80040281u},
    {"VFW_E_DVD_MENU_DOES_NOT_EXIST", VFW_E_DVD_MENU_DOES_NOT_EXIST, 0x80040282u},
    {"VFW_E_DVD_CMD_CANCELLED", VFW_E_DVD_CMD_CANCELLED, 0x80040283u},
    {"VFW_E_DVD_STATE_WRONG_VERSION", VFW_E_DVD_STATE_WRONG_VERSION, 0x80040284u},
    {"VFW_E_DVD_STATE_CORRUPT", VFW_E_DVD_STATE_CORRUPT, 0x80040285u},
    {"VFW_E_DVD_STATE_WRONG_DISC", VFW_E_DVD_STATE_WRONG_DISC, 0x80040286u},
    {"VFW_E_DVD_INCOMPATIBLE_REGION", VFW_E_DVD_INCOMPATIBLE_REGION, 0x80040287u},
    {"VFW_E_DVD_NO_ATTRIBUTES", VFW_E_DVD_NO_ATTRIBUTES, 0x80040288u},
    {"VFW_E_DVD_NO_GOUP_PGC", VFW_E_DVD_NO_GOUP_PGC, 0x80040289u},
    {"VFW_E_DVD_LOW_PARENTAL_LEVEL", VFW_E_DVD_LOW_PARENTAL_LEVEL, 0x8004028Au},
    {"VFW_E_DVD_NOT_IN_KARAOKE_MODE", VFW_E_DVD_NOT_IN_KARAOKE_MODE, 0x8004028Bu},
    {"VFW_E_FRAME_STEP_UNSUPPORTED", VFW_E_FRAME_STEP_UNSUPPORTED, 0x8004028Eu},
    {"VFW_E_DVD_STREAM_DISABLED", VFW_E_DVD_STREAM_DISABLED, 0x8004028Fu},
    {"VFW_E_DVD_TITLE_UNKNOWN", VFW_E_DVD_TITLE_UNKNOWN, 0x80040290u},
    {"VFW_E_DVD_INVALID_DISC", VFW_E_DVD_INVALID_DISC, 0x80040291u},
    {"VFW_E_DVD_NO_RESUME_INFORMATION", VFW_E_DVD_NO_RESUME_INFORMATION, 0x80040292u},
    {"VFW_E_PIN_ALREADY_BLOCKED_ON_THIS_THREAD", VFW_E_PIN_ALREADY_BLOCKED_ON_THIS_THREAD, 0x80040293u},
    {"VFW_E_PIN_ALREADY_BLOCKED", VFW_E_PIN_ALREADY_BLOCKED, 0x80040294u},
    {"VFW_E_CERTIFICATION_FAILURE", VFW_E_CERTIFICATION_FAILURE, 0x80040295u},
    {"VFW_E_VMR_NOT_IN_MIXER_MODE", VFW_E_VMR_NOT_IN_MIXER_MODE, 0x80040296u},
    {"VFW_E_VMR_NO_AP_SUPPLIED", VFW_E_VMR_NO_AP_SUPPLIED, 0x80040297u},
    {"VFW_E_VMR_NO_DEINTERLACE_HW", VFW_E_VMR_NO_DEINTERLACE_HW, 0x80040298u},
    {"VFW_E_VMR_NO_PROCAMP_HW", VFW_E_VMR_NO_PROCAMP_HW, 0x80040299u},
    {"VFW_E_DVD_VMR9_INCOMPATIBLEDEC", VFW_E_DVD_VMR9_INCOMPATIBLEDEC, 0x8004029Au},
    {"VFW_E_NO_COPP_HW", VFW_E_NO_COPP_HW, 0x8004029Bu},
    {"VFW_E_DVD_NONBLOCKING", VFW_E_DVD_NONBLOCKING, 0x8004029Cu},
    {"VFW_E_DVD_TOO_MANY_RENDERERS_IN_FILTER_GRAPH", VFW_E_DVD_TOO_MANY_RENDERERS_IN_FILTER_GRAPH, 0x8004029Du},
    {"VFW_E_DVD_NON_EVR_RENDERER_IN_FILTER_GRAPH", VFW_E_DVD_NON_EVR_RENDERER_IN_FILTER_GRAPH, 0x8004029Eu},
    {"VFW_E_DVD_RESOLUTION_ERROR", VFW_E_DVD_RESOLUTION_ERROR, 0x8004029Fu},
    {"VFW_E_CODECAPI_LINEAR_RANGE", VFW_E_CODECAPI_LINEAR_RANGE, 0x80040310u},
    {"VFW_E_CODECAPI_ENUMERATED", VFW_E_CODECAPI_ENUMERATED, 0x80040311u},
    {"VFW_E_CODECAPI_NO_DEFAULT", VFW_E_CODECAPI_NO_DEFAULT, 0x80040313u},
    {"VFW_E_CODECAPI_NO_CURRENT_VALUE", VFW_E_CODECAPI_NO_CURRENT_VALUE, 0x80040314u},
    {"VFW_E_DVD_CHAPTER_DOES_NOT_EXIST", VFW_E_DVD_CHAPTER_DOES_NOT_EXIST, 0x80040315u},
    {"VFW_E_BAD_KEY", VFW_E_BAD_KEY, 0x800403F2u},
    {"E_PROP_ID_UNSUPPORTED", E_PROP_ID_UNSUPPORTED, 0x80070490u},
    {"E_PROP_SET_UNSUPPORTED", E_PROP_SET_UNSUPPORTED, 0x80070492u},
  };
  // The cast takes a negative HRESULT modulo 2^32 and so keeps its bits: -2147220992 becomes
  // 0x80040200. Without it a signed value would be compared with an unsigned one, which draws a
  // compiler warning.
  for (const auto& c : cases) EXPECT_EQ(static_cast<std::uint32_t>(c.value), c.expected) << c.name;
}

struct ConstantCase {
  const char* name;
  // Wider than int because SPEAKER_ALL is expected as 0x80000000, or 2147483648, which a 32-bit
  // int can't hold. The width also brings the sign into the check: a constant declared as a
  // negative 32-bit number with the same bits would arrive as -2147483648 and fail.
  long long value;
  long long expected;
};

// #name takes the argument as written, before macro expansion, while the cast takes its value, so
// the EC_COMPLETE row holds the text "EC_COMPLETE" and the number 1. Both come from one word and
// can't drift apart. The explicit cast lets enumerators and unsigned constants share the row's
// field.
#define CONSTANT(name, expected) {#name, static_cast<long long>(name), expected}

// Equal numbers can belong to different sets: AM_SEEKING_NoFlush and AM_SEEKING_CanGetDuration are
// both 0x20, the first a flag for setting positions, the second a capability.
// AM_SEEKING_PositioningBitsMask, 0x3, covers the bits 0x1 and 0x2, and incremental positioning is
// both together, so the kind of positioning has to be compared after masking and not tested bit by
// bit.
TEST(PlatformLayout, ConstantsHaveThePlatformValues) {
  // The speaker masks are sums of single speaker bits. KSAUDIO_SPEAKER_5POINT1, 0x3F, and its
  // surround form, 0x60F, both have six bits set, but the second trades 0x10 and 0x20 for 0x200
  // and 0x400, the latter being SPEAKER_SIDE_RIGHT. KSAUDIO_SPEAKER_7POINT1_SURROUND, 0x63F, has
  // the bits of both.
  const ConstantCase cases[] = {
      CONSTANT(EC_COMPLETE, 0x01),
      CONSTANT(EC_USERABORT, 0x02),
      CONSTANT(EC_ERRORABORT, 0x03),
      CONSTANT(EC_TIME, 0x04),
      CONSTANT(EC_STREAM_ERROR_STOPPED, 0x06),
      CONSTANT(EC_STREAM_ERROR_STILLPLAYING, 0x07),
      CONSTANT(EC_CLOCK_CHANGED, 0x0D),
      CONSTANT(EC_PAUSED, 0x0E),
      CONSTANT(EC_STARVATION, 0x17),
      CONSTANT(EC_END_OF_SEGMENT, 0x1C),
      CONSTANT(EC_SEGMENT_STARTED, 0x1D),
      CONSTANT(EC_DEVICE_LOST, 0x1F),
      CONSTANT(EC_STEP_COMPLETE, 0x24),
      CONSTANT(EC_ERRORABORTEX, 0x45),
      CONSTANT(EC_CLOCK_UNSET, 0x51),
      CONSTANT(EC_USER, 0x8000),
      CONSTANT(State_Stopped, 0),
      CONSTANT(State_Paused, 1),
      CONSTANT(State_Running, 2),
      CONSTANT(PINDIR_INPUT, 0),
      CONSTANT(PINDIR_OUTPUT, 1),
      CONSTANT(MAX_PIN_NAME, 128),
      CONSTANT(MAX_FILTER_NAME, 128),
      CONSTANT(AM_SEEKING_AbsolutePositioning, 0x1),
      CONSTANT(AM_SEEKING_RelativePositioning, 0x2),
      CONSTANT(AM_SEEKING_IncrementalPositioning, 0x3),
      CONSTANT(AM_SEEKING_PositioningBitsMask, 0x3),
      CONSTANT(AM_SEEKING_SeekToKeyFrame, 0x4),
      CONSTANT(AM_SEEKING_ReturnTime, 0x8),
      CONSTANT(AM_SEEKING_Segment, 0x10),
      CONSTANT(AM_SEEKING_NoFlush, 0x20),
      CONSTANT(AM_SEEKING_CanSeekAbsolute, 0x1),
      CONSTANT(AM_SEEKING_CanGetDuration, 0x20),
      CONSTANT(AM_SEEKING_CanDoSegments, 0x80),
      CONSTANT(AM_SEEKING_Source, 0x100),
      CONSTANT(AM_FILTER_MISC_FLAGS_IS_RENDERER, 0x1),
      CONSTANT(AM_FILTER_MISC_FLAGS_IS_SOURCE, 0x2),
      CONSTANT(MERIT_PREFERRED, 0x800000),
      CONSTANT(MERIT_NORMAL, 0x600000),
      CONSTANT(MERIT_UNLIKELY, 0x400000),
      CONSTANT(MERIT_DO_NOT_USE, 0x200000),
      CONSTANT(MERIT_HW_COMPRESSOR, 0x100050),
      CONSTANT(AM_GBF_NOWAIT, 4),
      CONSTANT(WAVE_FORMAT_PCM, 0x0001),
      CONSTANT(WAVE_FORMAT_IEEE_FLOAT, 0x0003),
      CONSTANT(WAVE_FORMAT_MPEG, 0x0050),
      CONSTANT(WAVE_FORMAT_MPEGLAYER3, 0x0055),
      CONSTANT(WAVE_FORMAT_DOLBY_AC3_SPDIF, 0x0092),
      CONSTANT(WAVE_FORMAT_EXTENSIBLE, 0xFFFE),
      CONSTANT(SPEAKER_FRONT_LEFT, 0x1),
      CONSTANT(SPEAKER_LOW_FREQUENCY, 0x8),
      CONSTANT(SPEAKER_BACK_CENTER, 0x100),
      CONSTANT(SPEAKER_SIDE_RIGHT, 0x400),
      CONSTANT(SPEAKER_TOP_BACK_RIGHT, 0x20000),
      CONSTANT(SPEAKER_ALL, 0x80000000),
      CONSTANT(KSAUDIO_SPEAKER_STEREO, 0x3),
      CONSTANT(KSAUDIO_SPEAKER_5POINT1, 0x3F),
      CONSTANT(KSAUDIO_SPEAKER_7POINT1, 0xFF),
      CONSTANT(KSAUDIO_SPEAKER_5POINT1_SURROUND, 0x60F),
      CONSTANT(KSAUDIO_SPEAKER_7POINT1_SURROUND, 0x63F),
      CONSTANT(DISPATCH_METHOD, 0x1),
      CONSTANT(DISPATCH_PROPERTYGET, 0x2),
      CONSTANT(DISPATCH_PROPERTYPUT, 0x4),
      CONSTANT(PROPPAGESTATUS_DIRTY, 0x1),
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
}

// For facts with one expected value on every target, here the method slots; records whose layout
// depends on the target use RecordCase instead.
struct LayoutCase {
  const char* name;
  std::size_t value;
  std::size_t expected;
};

// The three layouts of the records: Windows x64, Windows x86 and Linux
// (x86-64 with a 4-byte WCHAR). Each row gives the value on each.
struct RecordCase {
  const char* name;
  // Measured by the compiler for the target being built; of the three literals after it, only the
  // one for that target is compared.
  std::size_t value;
  std::size_t windowsX64;
  // Pointers take 4 bytes here, so records that hold them shrink and lose padding: CAUUID is 8
  // bytes, against 16 with 8-byte pointers.
  std::size_t windowsX86;
  // Differs from windowsX64 only where a record embeds a WCHAR array, in FILTER_INFO and PIN_INFO.
  // In PIN_INFO the name starts at 12 and takes 512 bytes instead of 256, so 524 is rounded up to
  // 528 for the pointer's alignment, where Windows x64 rounds 268 up to 272.
  std::size_t linux;
};

// The size of WCHAR is asked first, because Linux has 8-byte pointers just as Windows x64 has, and
// pointer size alone couldn't tell them apart. With a 2-byte WCHAR, pointer size then settles
// between the two Windows columns. Both sizes are fixed when compiling, so one build reads the
// same column for every row.
std::size_t expectedHere(const RecordCase& c) {
  if (sizeof(WCHAR) == 4) return c.linux;
  return sizeof(void*) == 8 ? c.windowsX64 : c.windowsX86;
}

// Makes the same choices in the same order as expectedHere. The two must be changed together, or a
// failure message would name a platform whose column wasn't compared.
const char* platformName() {
  if (sizeof(WCHAR) == 4) return "Linux";
  return sizeof(void*) == 8 ? "Windows x64" : "Windows x86";
}

// Expands to a RecordCase, so the arguments must keep the order of its fields: x64, x86, Linux.
// Neighbouring string literals join, so the row for GUID gets the name "sizeof(GUID)".
#define SIZE_OF(type, x64, x86, linux) {"sizeof(" #type ")", sizeof(type), x64, x86, linux}
// An alignment of 1 for the wave format records means that they are packed and may start at any
// address, which their sizes alone wouldn't prove.
#define ALIGN_OF(type, x64, x86, linux) {"alignof(" #type ")", alignof(type), x64, x86, linux}
// Offsets catch what sizes miss: two neighbouring members of equal size could change places and
// leave sizeof as it was.
#define OFFSET_OF(type, member, x64, x86, linux) {#type "::" #member, offsetof(type, member), x64, x86, linux}

// The wave formats are packed to one byte: the fields of WAVEFORMATEX add up to 2 + 2 + 4 + 4 + 2
// + 2 + 2 = 18, where natural alignment would round up to 20. WAVEFORMATEXTENSIBLE goes on at 18
// with 2 bytes of Samples, the channel mask at 20 and the SubFormat GUID at 24, which ends at 40.
// Without the packing these three members would all move.
TEST(PlatformLayout, RecordsHaveThePlatformLayouts) {
  // In AM_MEDIA_TYPE formattype ends at 44 + 16 = 60. With 4-byte pointers pUnk sits there,
  // cbFormat at 64 and pbFormat at 68, and the size is 72. With 8-byte pointers pUnk moves up to
  // 64, cbFormat to 72 and, after 4 bytes of padding, pbFormat to 80, and the size is 88. In
  // FILTER_INFO 128 characters take 256 bytes on Windows and 512 on Linux; the pointer after them
  // makes 264, 260 and 520.
  const RecordCase cases[] = {
      //                                             x64  x86  Linux
      SIZE_OF(GUID,                                  16,  16,  16),
      SIZE_OF(REFERENCE_TIME,                         8,   8,   8),
      SIZE_OF(WAVEFORMATEX,                          18,  18,  18),
      ALIGN_OF(WAVEFORMATEX,                          1,   1,   1),
      OFFSET_OF(WAVEFORMATEX, wFormatTag,             0,   0,   0),
      OFFSET_OF(WAVEFORMATEX, nChannels,              2,   2,   2),
      OFFSET_OF(WAVEFORMATEX, nSamplesPerSec,         4,   4,   4),
      OFFSET_OF(WAVEFORMATEX, nAvgBytesPerSec,        8,   8,   8),
      OFFSET_OF(WAVEFORMATEX, nBlockAlign,           12,  12,  12),
      OFFSET_OF(WAVEFORMATEX, wBitsPerSample,        14,  14,  14),
      OFFSET_OF(WAVEFORMATEX, cbSize,                16,  16,  16),
      SIZE_OF(WAVEFORMATEXTENSIBLE,                  40,  40,  40),
      ALIGN_OF(WAVEFORMATEXTENSIBLE,                  1,   1,   1),
      OFFSET_OF(WAVEFORMATEXTENSIBLE, Samples,       18,  18,  18),
      OFFSET_OF(WAVEFORMATEXTENSIBLE, dwChannelMask, 20,  20,  20),
      OFFSET_OF(WAVEFORMATEXTENSIBLE, SubFormat,     24,  24,  24),
      SIZE_OF(AM_MEDIA_TYPE,                         88,  72,  88),
      OFFSET_OF(AM_MEDIA_TYPE, subtype,              16,  16,  16),
      OFFSET_OF(AM_MEDIA_TYPE, bFixedSizeSamples,    32,  32,  32),
      OFFSET_OF(AM_MEDIA_TYPE, bTemporalCompression, 36,  36,  36),
      OFFSET_OF(AM_MEDIA_TYPE, lSampleSize,          40,  40,  40),
      OFFSET_OF(AM_MEDIA_TYPE, formattype,           44,  44,  44),
      OFFSET_OF(AM_MEDIA_TYPE, pUnk,                 64,  60,  64),
      OFFSET_OF(AM_MEDIA_TYPE, cbFormat,             72,  64,  72),
      OFFSET_OF(AM_MEDIA_TYPE, pbFormat,             80,  68,  80),
      SIZE_OF(ALLOCATOR_PROPERTIES,                  16,  16,  16),
      OFFSET_OF(ALLOCATOR_PROPERTIES, cbBuffer,       4,   4,   4),
      OFFSET_OF(ALLOCATOR_PROPERTIES, cbAlign,        8,   8,   8),
      OFFSET_OF(ALLOCATOR_PROPERTIES, cbPrefix,      12,  12,  12),
      SIZE_OF(DSBUFFERDESC,                          40,  36,  40),
      OFFSET_OF(DSBUFFERDESC, dwBufferBytes,          8,   8,   8),
      OFFSET_OF(DSBUFFERDESC, lpwfxFormat,           16,  16,  16),
      OFFSET_OF(DSBUFFERDESC, guid3DAlgorithm,       24,  20,  24),
      SIZE_OF(DSBPOSITIONNOTIFY,                     16,   8,  16),
      OFFSET_OF(DSBPOSITIONNOTIFY, hEventNotify,      8,   4,   8),
      SIZE_OF(DSBCAPS,                               20,  20,  20),
      SIZE_OF(DSEFFECTDESC,                          40,  32,  40),
      OFFSET_OF(DSEFFECTDESC, dwReserved1,           24,  24,  24),
      OFFSET_OF(DSEFFECTDESC, dwReserved2,           32,  28,  32),
      SIZE_OF(CAUUID,                                16,   8,  16),
      OFFSET_OF(CAUUID, pElems,                       8,   4,   8),
      SIZE_OF(FILTER_STATE,                           4,   4,   4),
      SIZE_OF(PIN_DIRECTION,                          4,   4,   4),
      SIZE_OF(FILTER_INFO,                          264, 260, 520),
      OFFSET_OF(FILTER_INFO, pGraph,                256, 256, 512),
      SIZE_OF(PIN_INFO,                             272, 264, 528),
      OFFSET_OF(PIN_INFO, dir,                        8,   4,   8),
      OFFSET_OF(PIN_INFO, achName,                   12,   8,  12),
      SIZE_OF(VARIANT,                               24,  16,  24),
      SIZE_OF(DISPPARAMS,                            24,  16,  24),
      SIZE_OF(RECT,                                  16,  16,  16),
      SIZE_OF(PROPPAGEINFO,                          48,  28,  48),
      OFFSET_OF(PROPPAGEINFO, pszTitle,               8,   4,   8),
      OFFSET_OF(PROPPAGEINFO, size,                  16,   8,  16),
      OFFSET_OF(PROPPAGEINFO, pszDocString,          24,  16,  24),
      OFFSET_OF(PROPPAGEINFO, dwHelpContext,         40,  24,  40),
      SIZE_OF(WPARAM,                                 8,   4,   8),
      SIZE_OF(LPARAM,                                 8,   4,   8),
      SIZE_OF(LONG_PTR,                               8,   4,   8),
      SIZE_OF(DWORD_PTR,                              8,   4,   8),
      SIZE_OF(LONG,                                   4,   4,   4),
  };
  for (const auto& c : cases) EXPECT_EQ(c.value, expectedHere(c)) << c.name << " on " << platformName();
}

// GCC lays out a pointer to a virtual member (on both targets) as one plus
// the byte offset of its slot in the table of virtual functions.
template <class Member>
std::size_t slotOf(Member member) {
  // The two words of a pointer to member in the C++ ABI that GCC follows. The language gives no
  // access to them, so the pointer's bytes are copied into this struct.
  struct Representation {
    // A non-virtual member would have its code address here, and the result of slotOf would mean
    // nothing for it.
    std::uintptr_t ptr;
    std::ptrdiff_t adj;
  };
  // Stops the build where pointers to members are made otherwise, as with MSVC, whose pointer for
  // a class with single inheritance is one word; the copy below would then read past its end.
  static_assert(sizeof(Member) == sizeof(Representation));
  Representation r;
  // No cast turns a pointer to member into an integer, and memcpy is the defined way to read its
  // bytes as another type.
  std::memcpy(&r, &member, sizeof r);
  // Release is the third method of IUnknown: with 8-byte pointers its offset is 16, stored as 17,
  // and (17 - 1) / 8 = 2; with 4-byte pointers it is 8, stored as 9, and (9 - 1) / 4 = 2. One
  // expected number therefore serves each target.
  return (r.ptr - 1) / sizeof(void*);
}

// Member is deduced from &iface::method, so no signature has to be written out; an overloaded
// method would be ambiguous here. The text keeps the name as written, while &iface::method is
// expanded first. That matters for TranslateAccelerator, which the Windows headers define as a
// macro for the A or W form: the interface is declared under the same expansion, so the pointer
// still finds its member.
#define SLOT(iface, method, expected) {#iface "::" #method, slotOf(&iface::method), expected}

// COM calls go by slot and not by name, so methods declared in another order would compile and
// then call the wrong one. IUnknown takes slots 0 to 2, so an interface directly on top of it
// starts at 3. Deeper ones go on counting: IMediaFilter adds to IPersist from 4, IBaseFilter
// starts at 10 after GetSyncSource at 9, and IMediaSample2 at 19 after SetMediaTime at 18.
TEST(PlatformLayout, InterfaceMethodsSitInThePlatformSlots) {
  // A row pins more than its own method: one added or dropped anywhere before it, in the interface
  // or its bases, moves its number. IPin::NewSegment at 17 means that 17 - 3 = 14 methods of IPin
  // stand before it, and IBasicAudio::put_Volume at 7 follows directly on IDispatch::Invoke at 6.
  const LayoutCase cases[] = {
      SLOT(IUnknown, Release, 2),
      SLOT(IPersist, GetClassID, 3),
      SLOT(IMediaFilter, Stop, 4),
      SLOT(IMediaFilter, GetState, 7),
      SLOT(IMediaFilter, GetSyncSource, 9),
      SLOT(IBaseFilter, EnumPins, 10),
      SLOT(IBaseFilter, JoinFilterGraph, 13),
      SLOT(IBaseFilter, QueryVendorInfo, 14),
      SLOT(IPin, Connect, 3),
      SLOT(IPin, ConnectionMediaType, 7),
      SLOT(IPin, QueryAccept, 11),
      SLOT(IPin, EndOfStream, 14),
      SLOT(IPin, NewSegment, 17),
      SLOT(IMemInputPin, GetAllocator, 3),
      SLOT(IMemInputPin, Receive, 6),
      SLOT(IMemInputPin, ReceiveCanBlock, 8),
      SLOT(IEnumPins, Next, 3),
      SLOT(IEnumPins, Clone, 6),
      SLOT(IEnumMediaTypes, Next, 3),
      SLOT(IEnumMediaTypes, Clone, 6),
      SLOT(IEnumFilters, Clone, 6),
      SLOT(IMediaSeeking, GetCapabilities, 3),
      SLOT(IMediaSeeking, SetTimeFormat, 9),
      SLOT(IMediaSeeking, ConvertTimeFormat, 13),
      SLOT(IMediaSeeking, SetPositions, 14),
      SLOT(IMediaSeeking, SetRate, 17),
      SLOT(IMediaSeeking, GetPreroll, 19),
      SLOT(IReferenceClock, GetTime, 3),
      SLOT(IReferenceClock, AdvisePeriodic, 5),
      SLOT(IReferenceClock, Unadvise, 6),
      SLOT(IAMFilterMiscFlags, GetMiscFlags, 3),
      SLOT(ISpecifyPropertyPages, GetPages, 3),
      SLOT(IMediaSample, GetPointer, 3),
      SLOT(IMediaSample, GetTime, 5),
      SLOT(IMediaSample, GetActualDataLength, 11),
      SLOT(IMediaSample, GetMediaType, 13),
      SLOT(IMediaSample, IsDiscontinuity, 15),
      SLOT(IMediaSample, SetMediaTime, 18),
      SLOT(IMediaSample2, GetProperties, 19),
      SLOT(IMediaSample2, SetProperties, 20),
      SLOT(IMemAllocator, SetProperties, 3),
      SLOT(IMemAllocator, GetBuffer, 7),
      SLOT(IMemAllocator, ReleaseBuffer, 8),
      SLOT(IFilterGraph, AddFilter, 3),
      SLOT(IFilterGraph, ConnectDirect, 7),
      SLOT(IFilterGraph, SetDefaultSyncSource, 10),
      SLOT(IMediaEventSink, Notify, 3),
      SLOT(IDispatch, GetTypeInfoCount, 3),
      SLOT(IDispatch, Invoke, 6),
      SLOT(IBasicAudio, put_Volume, 7),
      SLOT(IBasicAudio, get_Balance, 10),
      SLOT(IPropertyPage, SetPageSite, 3),
      SLOT(IPropertyPage, GetPageInfo, 6),
      SLOT(IPropertyPage, Apply, 11),
      SLOT(IPropertyPage, TranslateAccelerator, 13),
      SLOT(IPropertyPageSite, OnStatusChange, 3),
      SLOT(IPropertyPageSite, TranslateAccelerator, 6),
  };
  // Several rows of one interface that are off by the same amount point to a method too many or
  // too few before them; two rows with their numbers exchanged point to a swap in the declaration.
  for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
}

}  // namespace
