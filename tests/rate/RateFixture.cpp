/*
 * Gives each test a connected and paused renderer whose log goes to a file named after the test,
 * and takes it apart afterwards. SetUp picks the device and clears the log; the test then calls
 * useLayout before startRenderer, so the renderer module is loaded before the engine starts.
 * TearDown goes the other way: the probe refers to the filter and goes first, the modules are
 * freed only after the filter.
 */
#include "RateFixture.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "HresultText.h"
#include "config.h"
#include "va_sound_device.h"

namespace va::test {

std::vector<BYTE> toneBytes(double hz, unsigned rate, unsigned channels, std::size_t frames, double amplitude) {
  std::vector<BYTE> bytes(frames * channels * 2);
  for (std::size_t f = 0; f < frames; ++f) {
    const double value = amplitude * std::sin(2.0 * 3.14159265358979323846 * hz * static_cast<double>(f) / rate);
    // Amplitude 0.5 peaks at about 16384; an amplitude above 1 would leave the 16-bit range.
    const auto sample = static_cast<std::int16_t>(std::lround(value * 32767.0));
    // Frame 3, channel 1 of a stereo tone lands at byte (3 * 2 + 1) * 2 = 14.
    for (unsigned c = 0; c < channels; ++c) std::memcpy(&bytes[(f * channels + c) * 2], &sample, 2);
  }
  return bytes;
}

std::string safeName(std::string name) {
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  return name;
}

std::size_t countLines(const std::string& text, const std::string& prefix) {
  std::size_t count = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind(prefix, 0) == 0) ++count;
  return count;
}

void RateFixture::SetUp() {
  if (va::platform::hasSoundDevice("virtual")) {
    va::platform::SoundDeviceChoice choice;
    choice.device = "virtual";
    va::platform::selectSoundDevice(choice);
  }
  logPath = std::string("rate_") + safeName(::testing::UnitTest::GetInstance()->current_test_info()->name()) + ".txt";
  std::remove(logPath.c_str());
}

void RateFixture::TearDown() {
  probe.reset();
  if (filter) {
    filter->Stop();
    pin->Disconnect();
    filter->JoinFilterGraph(nullptr, nullptr);
  }
  pin.reset();
  // detach gives up the pointer without releasing it, so this Release is the last one and its
  // count of 0 proves that no reference leaked.
  if (filter) EXPECT_EQ(0u, filter.detach()->Release());
  layout.reset();
  std::remove(logPath.c_str());
}

void RateFixture::useLayout(std::optional<SignalModulePlace> place) {
  layout = place ? std::make_unique<ModuleLayout>(*place) : std::make_unique<ModuleLayout>();
  if (layout->error().empty()) return;
  // Skip and failure both return from this function only, so the caller has to check for them
  // itself.
  if (layout->error().find("still loaded") != std::string::npos)
    GTEST_SKIP() << "cannot lay out the modules: " << layout->error();
  FAIL() << layout->error();
}

void RateFixture::startRenderer(WaveType type) {
  loadParameterFileOnce();
  // The path is set just around the creation, so a renderer made later does not write to this log.
  parameters::logFile._value = logPath;
  HRESULT result = E_FAIL;
  CUnknown* object = VaAudioRender::CreateInstance(nullptr, &result);
  parameters::logFile._value.clear();
  ASSERT_EQ(hr(S_OK), hr(result)) << "the renderer needs a sound device";
  ASSERT_EQ(hr(S_OK), hr(object->NonDelegatingQueryInterface(IID_IBaseFilter, filter.putVoid())));
  ASSERT_EQ(hr(S_OK), hr(filter.queryInterface(IID_IPin, pin)));
  ASSERT_EQ(hr(S_OK), hr(filter->JoinFilterGraph(&graph, L"renderer")));
  ASSERT_EQ(hr(S_OK), hr(pin->ReceiveConnection(&upstream, type.get())));
  ASSERT_EQ(hr(S_OK), hr(filter->Pause()));
  probe = std::make_unique<VaAudioRenderProbe>(filter.get());
}

std::string RateFixture::log() const {
  std::ifstream in(logPath);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace va::test
