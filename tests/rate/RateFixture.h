// A renderer of the statically linked engine, connected to a fake upstream
// in a given format and paused (so its ring, and the ring's byte rate, exist),
// with its log in a file of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ComPtr.h"
#include "StubPin.h"
#include "TestUpstream.h"
#include "ModuleLayout.h"
#include "RendererProbe.h"
#include "WaveTypes.h"

namespace va::test {

// 16-bit interleaved tone bytes: every channel the same sine.
std::vector<BYTE> toneBytes(double hz, unsigned rate, unsigned channels, std::size_t frames, double amplitude = 0.5);

// A test's name as a file name: parameterised names carry a slash.
std::string safeName(std::string name);

// The number of lines of the text that start with `prefix`.
std::size_t countLines(const std::string& text, const std::string& prefix);

#define USE_LAYOUT(place)                       \
  do {                                          \
    useLayout(place);                           \
    if (IsSkipped() || HasFatalFailure()) return; \
  } while (false)

class RateFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the layout (the built modules in place for nullopt); a failure
  // to make it fails the test, except when a module is still loaded from an
  // earlier test (Linux), which skips it. Use through USE_LAYOUT.
  void useLayout(std::optional<SignalModulePlace> place);
  // Creates, connects in `type` and pauses the renderer.
  void startRenderer(WaveType type = pcm16Stereo48k());
  static WaveType pcm16Stereo48k() { return waveType(WAVE_FORMAT_PCM, 2, 48000, 16); }

  HRESULT newSegment(double rate) { return pin->NewSegment(0, 0, rate); }
  std::string log() const;

  std::unique_ptr<ModuleLayout> layout;
  std::string logPath;
  va::test::TestGraph graph;
  FakeOutputPin upstream;
  ComPtr<IBaseFilter> filter;
  ComPtr<IPin> pin;
  std::unique_ptr<VaAudioRenderProbe> probe;
};

}  // namespace va::test
