// The diagnostic log of the renderer for connection and the state changes,
// byte for byte with the values that vary from run to run masked.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "platform.h"

#include "ComPtr.h"
#include "StubPin.h"
#include "TestUpstream.h"
#include "HresultText.h"
#include "DeviceAnswer.h"
#include "WaveTypes.h"
#include "EngineSoundDevice.h"
#include "VaAudioRender.h"
#include "LogParameter.h"
#include "DiagnosticLog.h"

namespace {

// Creates the renderer with its diagnostic log pointed at a text file named after the running
// test, drives it through connections and state changes, and compares what the log gathered. SetUp
// opens the log as part of the creation and keeps the filter and its pin; the tests work on those
// two and read the file back while both still live. maskedLog replaces or drops what differs
// between runs, so the expected text can be written out whole. The last two tests read the file
// raw, one to count lines, the other to see the executable name that masking removes.
class RendererLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = std::string("renderer_log_") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt";
    // A run that ended before TearDown may have left its file behind.
    std::remove(path.c_str());
    // The parameter file is read at the first creation; set the log after
    // that, as the file would have.
    HRESULT result = E_FAIL;
    CUnknown* object =
        va::test::withLogParameter(path, [&] { return VaAudioRender::CreateInstance(nullptr, &result); });
    ASSERT_EQ(hr(S_OK), hr(result)) << "the renderer needs a sound device";
    ASSERT_NE(nullptr, object);
    // The test keeps no reference through object; the one this query takes is what filter owns
    // from here on.
    ASSERT_EQ(hr(S_OK), hr(object->NonDelegatingQueryInterface(IID_IBaseFilter, filter.putVoid())));
    ASSERT_EQ(hr(S_OK), hr(filter.queryInterface(IID_IPin, pin)));
  }

  void TearDown() override {
    // Both references go before the file does, since a living renderer can still write to its log.
    pin.reset();
    filter.reset();
    std::remove(path.c_str());
  }

  // The log so far, with the executable's path and the clock base masked;
  // read in text mode, since the log is a text file of the platform (CR LF
  // line ends on Windows).
  std::string maskedLog() {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string log = std::regex_replace(text.str(), std::regex("Exec file name: [^\n]*\n"), "Exec file name: <path>\n");
    // The clock and sound-buffer threads write lines of their own, in no
    // fixed order against these.
    log = std::regex_replace(log, std::regex("\nt= [^\n]*\n"), "");
    // Each alternative takes its line end along, so a dropped line leaves no blank one behind.
    log = std::regex_replace(
        log, std::regex("(dsb thread (started|stopped)! [0-9]+|thread (started|stopped)! |doSignal[^\n]*|error: Could not raise priority of render thread!)\n"), "");
    // The value is masked but the line stays, so a test still proves that it was written, and
    // where.
    return std::regex_replace(log, std::regex("stop2pause: -?[0-9]+\n"), "stop2pause: <t>\n");
  }

  std::string path;
  ComPtr<IBaseFilter> filter;
  ComPtr<IPin> pin;
};

// Align 4 is 2 channels times 2 bytes, and 176400 is 44100 times 4.
constexpr const char* kPcmDump =
    "MEDIATYPE_Audio MEDIASUBTYPE_PCM\n"
    "chan: 2 bits: 16 cbSize: 0 bytesPerS: 176400 Align: 4 freq: 44100\n"
    "Format: unknown format Tag: 1\n";

// A connection dumps the format twice, once for the check and once for the setting, the second
// followed by an empty line. The stop2pause line belongs to the pause out of the stopped state
// only, and the second Stop writes no statistics.
TEST_F(RendererLogTest, WritesConnectPauseRunAndStop) {
  FakeOutputPin upstream;
  WaveType type = pcm16Stereo44k();
  ASSERT_EQ(hr(S_OK), hr(pin->ReceiveConnection(&upstream, type.get())));
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  ASSERT_EQ(hr(S_OK), hr(filter->Run(5000000)));
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  ASSERT_EQ(hr(S_OK), hr(filter->Stop()));
  ASSERT_EQ(hr(S_OK), hr(filter->Stop()));
  ASSERT_EQ(hr(S_OK), hr(pin->Disconnect()));

  EXPECT_EQ(std::string("Exec file name: <path>\n") +
                "checkMediaType: " + kPcmDump +
                "setMediaType: " + kPcmDump + "\n" +
                "Pause: 0\n"
                "stop2pause: <t>\n"
                "Run: 5000000\n"
                "Pause: 0\n"
                "Stop\n"
                "statistics: breaks: 0 silence: 0 ms last buffer: 0 ms discontinuities: 0 fullness: 0 %\n"
                "Stop\n",
            maskedLog());
}

// The 1 after Pause goes with the switch put on here; the test above leaves it off and reads 0.
// The refused Pause is logged but gets no stop2pause line.
TEST_F(RendererLogTest, WritesCompletionOfAnUnconnectedRun) {
  ComPtr<IRenderWhenPaused> rwp;
  ASSERT_EQ(hr(S_OK), hr(filter.queryInterface(IID_IRenderWhenPaused, rwp)));
  ASSERT_EQ(hr(S_OK), hr(rwp->put_RenderWhenPaused(TRUE)));
  EXPECT_EQ(hr(VFW_E_NOT_CONNECTED), hr(filter->Pause()));
  ASSERT_EQ(hr(S_OK), hr(filter->Run(-3)));
  ASSERT_EQ(hr(S_OK), hr(filter->Stop()));

  EXPECT_EQ("Exec file name: <path>\n"
            "Pause: 1\n"
            "Run: -3\n"
            "Run: EC_COMPLETE\n"
            "Stop\n"
            "statistics: breaks: 0 silence: 0 ms last buffer: 0 ms discontinuities: 0 fullness: 0 %\n",
            maskedLog());
}

// A refused type stops at the check, so no setMediaType dump follows, and the dump shows the wrong
// align of 3 as it came in.
TEST_F(RendererLogTest, WritesTheFormatOfARefusedConnection) {
  FakeOutputPin upstream;
  WaveType type = pcm16Stereo44k();
  type.wave().nBlockAlign = 3;
  EXPECT_EQ(hr(VFW_E_TYPE_NOT_ACCEPTED), hr(pin->ReceiveConnection(&upstream, type.get())));

  WaveType extensible = waveType(WAVE_FORMAT_EXTENSIBLE, 2, 48000, 16);
  EXPECT_EQ(hr(S_OK), hr(pin->QueryAccept(extensible.get())));

  EXPECT_EQ("Exec file name: <path>\n"
            "checkMediaType: MEDIATYPE_Audio MEDIASUBTYPE_PCM\n"
            "chan: 2 bits: 16 cbSize: 0 bytesPerS: 176400 Align: 3 freq: 44100\n"
            "Format: unknown format Tag: 1\n"
            "checkMediaType: MEDIATYPE_Audio MEDIASUBTYPE_PCM\n"
            "chan: 2 bits: 16 cbSize: 22 bytesPerS: 192000 Align: 4 freq: 48000\n"
            "Format: WAVE_FORMAT_EXTENSIBLE\n"
            "valid: 16 mask: 3 subf: MEDIASUBTYPE_PCM\n",
            maskedLog());
}

// Twenty bits in stereo give an align of 2 * 20 / 8 = 5 and 5 * 44100 = 220500 bytes per second.
TEST_F(RendererLogTest, NamesTheDevicesRefusal) {
  ComPtr<IDirectSound8> ds;
  ASSERT_EQ(hr(S_OK), hr(openSoundDevice(ds)));
  WaveType twentyBit = waveType(WAVE_FORMAT_PCM, 2, 44100, 20);
  const HRESULT device = deviceAnswer(ds.get(), twentyBit);
  if (SUCCEEDED(device)) GTEST_SKIP() << "this sound device plays 20-bit stereo, so it refuses nothing here";
  EXPECT_EQ(hr(device), hr(pin->QueryAccept(twentyBit.get())));

  EXPECT_EQ("Exec file name: <path>\n"
            "checkMediaType: MEDIATYPE_Audio MEDIASUBTYPE_PCM\n"
            "chan: 2 bits: 20 cbSize: 0 bytesPerS: 220500 Align: 5 freq: 44100\n"
            "Format: unknown format Tag: 1\n"
            "makebuffer failed: " + errorName(device) + "\n",
            maskedLog());
}

// QueryAccept may come from any thread while the graph changes states; the
// log sees whole lines of each.
TEST_F(RendererLogTest, KeepsTheLinesOfAQueryAcceptOnAnotherThreadWhole) {
  constexpr int kRounds = 50;
  std::thread accepting([&] {
    WaveType type = pcm16Stereo44k();
    for (int i = 0; i < kRounds; ++i) pin->QueryAccept(type.get());
  });
  for (int i = 0; i < kRounds; ++i) {
    filter->Run(0);
    filter->Stop();
  }
  accepting.join();

  std::ifstream in(path);
  std::string line;
  int dumps = 0, runs = 0;
  // Only whole lines count: one torn by the other thread would equal neither text and leave a
  // count below kRounds.
  while (std::getline(in, line)) {
    if (line == "checkMediaType: MEDIATYPE_Audio MEDIASUBTYPE_PCM") ++dumps;
    if (line == "Run: 0") ++runs;
  }
  EXPECT_EQ(kRounds, dumps);
  EXPECT_EQ(kRounds, runs);
}

TEST_F(RendererLogTest, StartsWithTheHostExecutable) {
  std::ifstream in(path);
  std::string first;
  ASSERT_TRUE(std::getline(in, first));
  const std::string prefix = "Exec file name: ";
  ASSERT_EQ(prefix, first.substr(0, prefix.size()));
  EXPECT_NE(std::string::npos, first.find("renderer_log_tests")) << first;
}

}  // namespace
