// IMediaSeeking of the renderer: E_NOTIMPL without an upstream seeking
// interface, otherwise every call forwarded with its arguments unchanged and
// the upstream's result returned unchanged; SetPositions' two log lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform.h"

#include "ComPtr.h"
#include "StubPin.h"
#include "TestUpstream.h"
#include "HresultText.h"
#include "RecordingSeekingPin.h"
#include "WaveTypes.h"
#include "VaAudioRender.h"
#include "LogParameter.h"
#include "va_sound_device.h"

namespace {

using Args = std::vector<std::uint64_t>;
using Pin = RecordingSeekingPin;

struct Arguments {
  DWORD capabilities = 0;
  GUID format{};
  GUID otherFormat{};
  LONGLONG first = 0;
  LONGLONG second = 0;
  double rate = 0.0;
};

struct SeekingCase {
  const char* method;
  std::function<HRESULT(IMediaSeeking&, Arguments&)> call;
  std::function<Args(Arguments&)> expected;
};

// Every method with pointers to the test's own variables, and again with
// null pointers, which the renderer passes on as they are.
std::vector<SeekingCase> seekingCases() {
  auto at = [](const void* p) { return Pin::at(p); };
  return {
      {"GetCapabilities", [](IMediaSeeking& s, Arguments& a) { return s.GetCapabilities(&a.capabilities); },
       [=](Arguments& a) { return Args{at(&a.capabilities)}; }},
      {"GetCapabilities", [](IMediaSeeking& s, Arguments&) { return s.GetCapabilities(nullptr); },
       [](Arguments&) { return Args{0}; }},
      {"CheckCapabilities", [](IMediaSeeking& s, Arguments& a) { return s.CheckCapabilities(&a.capabilities); },
       [=](Arguments& a) { return Args{at(&a.capabilities)}; }},
      {"IsFormatSupported", [](IMediaSeeking& s, Arguments& a) { return s.IsFormatSupported(&a.format); },
       [=](Arguments& a) { return Args{at(&a.format)}; }},
      {"IsFormatSupported", [](IMediaSeeking& s, Arguments&) { return s.IsFormatSupported(nullptr); },
       [](Arguments&) { return Args{0}; }},
      {"QueryPreferredFormat", [](IMediaSeeking& s, Arguments& a) { return s.QueryPreferredFormat(&a.format); },
       [=](Arguments& a) { return Args{at(&a.format)}; }},
      {"GetTimeFormat", [](IMediaSeeking& s, Arguments& a) { return s.GetTimeFormat(&a.format); },
       [=](Arguments& a) { return Args{at(&a.format)}; }},
      {"IsUsingTimeFormat", [](IMediaSeeking& s, Arguments& a) { return s.IsUsingTimeFormat(&a.format); },
       [=](Arguments& a) { return Args{at(&a.format)}; }},
      {"SetTimeFormat", [](IMediaSeeking& s, Arguments& a) { return s.SetTimeFormat(&a.format); },
       [=](Arguments& a) { return Args{at(&a.format)}; }},
      {"GetDuration", [](IMediaSeeking& s, Arguments& a) { return s.GetDuration(&a.first); },
       [=](Arguments& a) { return Args{at(&a.first)}; }},
      {"GetDuration", [](IMediaSeeking& s, Arguments&) { return s.GetDuration(nullptr); },
       [](Arguments&) { return Args{0}; }},
      {"GetStopPosition", [](IMediaSeeking& s, Arguments& a) { return s.GetStopPosition(&a.first); },
       [=](Arguments& a) { return Args{at(&a.first)}; }},
      {"GetCurrentPosition", [](IMediaSeeking& s, Arguments& a) { return s.GetCurrentPosition(&a.first); },
       [=](Arguments& a) { return Args{at(&a.first)}; }},
      {"ConvertTimeFormat",
       [](IMediaSeeking& s, Arguments& a) {
         return s.ConvertTimeFormat(&a.first, &a.format, -1234567890123LL, &a.otherFormat);
       },
       [=](Arguments& a) {
         return Args{at(&a.first), at(&a.format), std::uint64_t(-1234567890123LL), at(&a.otherFormat)};
       }},
      {"ConvertTimeFormat",
       [](IMediaSeeking& s, Arguments& a) { return s.ConvertTimeFormat(&a.first, nullptr, 5, nullptr); },
       [=](Arguments& a) { return Args{at(&a.first), 0, 5, 0}; }},
      {"SetPositions",
       [](IMediaSeeking& s, Arguments& a) {
         return s.SetPositions(&a.first, AM_SEEKING_AbsolutePositioning, &a.second, AM_SEEKING_NoPositioning);
       },
       [=](Arguments& a) {
         return Args{at(&a.first), AM_SEEKING_AbsolutePositioning, at(&a.second), AM_SEEKING_NoPositioning};
       }},
      {"SetPositions", [](IMediaSeeking& s, Arguments&) { return s.SetPositions(nullptr, 0xFFFFFFFF, nullptr, 7); },
       [](Arguments&) { return Args{0, 0xFFFFFFFF, 0, 7}; }},
      {"GetPositions", [](IMediaSeeking& s, Arguments& a) { return s.GetPositions(&a.first, &a.second); },
       [=](Arguments& a) { return Args{at(&a.first), at(&a.second)}; }},
      {"GetAvailable", [](IMediaSeeking& s, Arguments& a) { return s.GetAvailable(&a.first, &a.second); },
       [=](Arguments& a) { return Args{at(&a.first), at(&a.second)}; }},
      {"SetRate", [](IMediaSeeking& s, Arguments&) { return s.SetRate(3.0); },
       [](Arguments&) { return Args{Pin::bitsOf(3.0)}; }},
      {"SetRate", [](IMediaSeeking& s, Arguments&) { return s.SetRate(-0.25); },
       [](Arguments&) { return Args{Pin::bitsOf(-0.25)}; }},
      {"GetRate", [](IMediaSeeking& s, Arguments& a) { return s.GetRate(&a.rate); },
       [=](Arguments& a) { return Args{at(&a.rate)}; }},
      {"GetPreroll", [](IMediaSeeking& s, Arguments& a) { return s.GetPreroll(&a.first); },
       [=](Arguments& a) { return Args{at(&a.first)}; }},
  };
}

class SeekingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (va::platform::hasSoundDevice("virtual")) {
      va::platform::SoundDeviceChoice choice;
      choice.device = "virtual";
      va::platform::selectSoundDevice(choice);
    }
    logPath = std::string("seeking_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    std::remove(logPath.c_str());
    HRESULT result = E_FAIL;
    CUnknown* object =
        va::test::withLogParameter(logPath, [&] { return VaAudioRender::CreateInstance(nullptr, &result); });
    ASSERT_EQ(hr(S_OK), hr(result)) << "the renderer needs a sound device";
    ASSERT_EQ(hr(S_OK), hr(object->NonDelegatingQueryInterface(IID_IBaseFilter, filter.putVoid())));
    ASSERT_EQ(hr(S_OK), hr(filter.queryInterface(IID_IPin, pin)));
    ASSERT_EQ(hr(S_OK), hr(filter.queryInterface(IID_IMediaSeeking, seeking)));
  }

  void TearDown() override {
    seeking.reset();
    pin.reset();
    if (filter) EXPECT_EQ(0u, filter.detach()->Release());
    EXPECT_EQ(1, upstream.refs()) << "the renderer kept a reference on the upstream pin";
    std::remove(logPath.c_str());
  }

  void connect(IPin* output) {
    WaveType type = pcm16Stereo44k();
    ASSERT_EQ(hr(S_OK), hr(pin->ReceiveConnection(output, type.get())));
  }

  std::string log() const {
    std::ifstream in(logPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string logPath;
  RecordingSeekingPin upstream;
  ComPtr<IBaseFilter> filter;
  ComPtr<IPin> pin;
  ComPtr<IMediaSeeking> seeking;
};

TEST_F(SeekingTest, EveryMethodIsNotImplementedBeforeAConnection) {
  Arguments arguments;
  for (const auto& c : seekingCases()) EXPECT_EQ(hr(E_NOTIMPL), hr(c.call(*seeking, arguments))) << c.method;
}

TEST_F(SeekingTest, EveryMethodIsNotImplementedForAnUpstreamWithoutSeeking) {
  FakeOutputPin plain;
  connect(&plain);
  EXPECT_EQ(1, plain.seekingQueries);
  Arguments arguments;
  for (const auto& c : seekingCases()) EXPECT_EQ(hr(E_NOTIMPL), hr(c.call(*seeking, arguments))) << c.method;
  ASSERT_EQ(hr(S_OK), hr(pin->Disconnect()));
  EXPECT_EQ(1, plain.refs());
}

TEST_F(SeekingTest, EveryMethodIsForwardedUnchangedWithTheUpstreamResult) {
  connect(&upstream);
  Arguments arguments;
  // A success other than S_OK and a failure of no particular meaning: the
  // renderer hands back whatever the upstream says.
  for (HRESULT answer : {S_FALSE, static_cast<HRESULT>(0x8004ABCD), E_POINTER}) {
    upstream.result = answer;
    for (const auto& c : seekingCases()) {
      upstream.calls.clear();
      EXPECT_EQ(hr(answer), hr(c.call(*seeking, arguments))) << c.method;
      ASSERT_EQ(1u, upstream.calls.size()) << c.method;
      EXPECT_EQ(c.method, upstream.calls[0].method);
      EXPECT_EQ(c.expected(arguments), upstream.calls[0].arguments) << c.method;
    }
  }
}

TEST_F(SeekingTest, AfterDisconnectEveryMethodIsNotImplementedAgain) {
  connect(&upstream);
  ASSERT_EQ(hr(S_OK), hr(pin->Disconnect()));
  EXPECT_EQ(1, upstream.refs());
  Arguments arguments;
  for (const auto& c : seekingCases()) EXPECT_EQ(hr(E_NOTIMPL), hr(c.call(*seeking, arguments))) << c.method;
  EXPECT_TRUE(upstream.calls.empty());
}

TEST_F(SeekingTest, SetPositionsWritesBothLogLines) {
  connect(&upstream);
  LONGLONG current = 123456789012LL;
  LONGLONG stop = -5;
  seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning | AM_SEEKING_SeekToKeyFrame, &stop,
                        AM_SEEKING_NoPositioning);
  seeking->SetPositions(&current, 1, nullptr, 0);
  seeking->SetPositions(nullptr, 0, &stop, 2);
  const std::string text = log();
  EXPECT_NE(std::string::npos, text.find("SetPositions: 123456789012 5 -5 0\nSetPosition finished!\n"
                                         "SetPositions: 123456789012 1 -17 0\nSetPosition finished!\n"
                                         "SetPositions: -17 0 -5 2\nSetPosition finished!\n"))
      << text;
}

TEST_F(SeekingTest, SetPositionsLogsWithoutAnUpstreamToo) {
  EXPECT_EQ(hr(E_NOTIMPL), hr(seeking->SetPositions(nullptr, 0, nullptr, 0)));
  const std::string text = log();
  EXPECT_NE(std::string::npos, text.find("SetPositions: -17 0 -17 0\nSetPosition finished!\n")) << text;
}

}  // namespace
