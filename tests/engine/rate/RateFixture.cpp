/*
 * Makes the input and the surroundings for the rate tests: synthetic tone bytes, module paths that
 * exist or do not, and a log file per test that is read back as text. One fixture drives a bridge
 * directly, the other a whole renderer through its filter and pin interfaces. In both, SetUp picks
 * the log path, a later call makes the object that writes there, and the tests judge it by
 * counting log lines.
 */
#include "RateFixture.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "EngineSoundDevice.h"
#include "HresultText.h"
#include "VaAudioRender.h"
#include "LogParameter.h"
#include "va_module_paths.h"

namespace va::test {

// The phase starts at 0 in each call, so separate calls join smoothly only after whole periods:
// 1000 Hz at 48000 is 48 frames a period, and 4800 frames are 100 periods. Amplitude 0.9 peaks at
// 29490; above 1.0 the 16-bit value would overflow.
std::vector<BYTE> toneBytes(double hz, unsigned rate, unsigned channels, std::size_t frames, double amplitude) {
  std::vector<BYTE> bytes(frames * channels * 2);
  for (std::size_t f = 0; f < frames; ++f) {
    const double value = amplitude * std::sin(2.0 * 3.14159265358979323846 * hz * static_cast<double>(f) / rate);
    const auto sample = static_cast<std::int16_t>(std::lround(value * 32767.0));
    for (unsigned c = 0; c < channels; ++c) std::memcpy(&bytes[(f * channels + c) * 2], &sample, 2);
  }
  return bytes;
}

std::string safeName(std::string name) {
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  return name;
}

// A match must sit at the start of a line: rfind from position 0 looks nowhere else.
std::size_t countLines(const std::string& text, const std::string& prefix) {
  std::size_t count = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(prefix, 0) == 0) ++count;
  return count;
}

std::string builtSignalModule() { return ModuleLayout::builtModuleFolder() + va::platform::signalModuleName(); }

std::string missingSignalModule(const char* where) {
  return ModuleLayout::builtModuleFolder() + "missing-" + where + "/" + va::platform::signalModuleName();
}

void RateFixture::SetUp() {
  logPath = std::string("rate_") + safeName(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".txt";
  std::remove(logPath.c_str());
}

// The bridge goes before the stream it was given, and the file is closed before it is removed,
// which Windows requires.
void RateFixture::TearDown() {
  bridge.reset();
  _log.close();
  std::remove(logPath.c_str());
}

// Call once per test: opening a stream that is already open fails. The lambda holds its own copy
// of the paths.
void RateFixture::makeBridge(std::vector<std::string> paths, RateBridge::StretcherFactory factory) {
  _log.open(logPath, std::ios::out | std::ios::trunc);
  bridge = std::make_unique<RateBridge>(_log, [paths] { return paths; }, std::move(factory));
}

// Reads through a second stream, so it sees only what has been flushed; a missing or empty file
// gives an empty string.
std::string RateFixture::log() const {
  std::ifstream in(logPath);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void RendererRateFixture::SetUp() {
  ASSERT_EQ("", module.error());
  logPath = std::string("rate_renderer_") + safeName(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
            ".txt";
  std::remove(logPath.c_str());
}

// The filter is null if startRenderer was not called or failed early.
void RendererRateFixture::TearDown() {
  if (filter) {
    filter->Stop();
    pin->Disconnect();
    filter->JoinFilterGraph(nullptr, nullptr);
  }
  pin.reset();
  // The last reference must be this one, so a leaked reference fails the test.
  if (filter) EXPECT_EQ(0u, filter.detach()->Release());
  std::remove(logPath.c_str());
}

void RendererRateFixture::startRenderer(WaveType type) {
  HRESULT result = E_FAIL;
  CUnknown* object =
      withLogParameter(logPath, [&] { return VaAudioRender::CreateInstance(nullptr, &result); });
  ASSERT_EQ(hr(S_OK), hr(result)) << "the renderer needs a sound device";
  // This query takes the first counted reference, which the filter pointer then owns.
  ASSERT_EQ(hr(S_OK), hr(object->NonDelegatingQueryInterface(IID_IBaseFilter, filter.putVoid())));
  ASSERT_EQ(hr(S_OK), hr(filter.queryInterface(IID_IPin, pin)));
  ASSERT_EQ(hr(S_OK), hr(filter->JoinFilterGraph(&graph, L"renderer")));
  ASSERT_EQ(hr(S_OK), hr(pin->ReceiveConnection(&upstream, type.get())));
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
}

HRESULT RendererRateFixture::receive(const std::vector<BYTE>& bytes, std::optional<TestSample::Times> times,
                                     const AM_MEDIA_TYPE* type) {
  ComPtr<IMemInputPin> input;
  EXPECT_EQ(hr(S_OK), hr(filter.queryInterface(IID_IMemInputPin, input)));
  return input->Receive(TestSample::make(bytes, times, false, type).get());
}

std::string RendererRateFixture::log() const {
  std::ifstream in(logPath);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace va::test
