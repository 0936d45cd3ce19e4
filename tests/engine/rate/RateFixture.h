// The rate change bridge on its own, with its log in a file of the test's
// own, fed in the connection format a paused renderer would have (16-bit
// stereo at 48 kHz unless told otherwise) and at that format's byte rate.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BufferSample.h"
#include "ComPtr.h"
#include "ModuleLayout.h"
#include "RateBridge.h"
#include "StubPin.h"
#include "TestSample.h"
#include "TestUpstream.h"
#include "WaveTypes.h"

namespace va::test {

// 16-bit interleaved tone bytes: every channel the same sine.
std::vector<BYTE> toneBytes(double hz, unsigned rate, unsigned channels, std::size_t frames, double amplitude = 0.5);

// A test's name as a file name: parameterised names carry a slash.
std::string safeName(std::string name);

// The number of lines of the text that start with `prefix`.
std::size_t countLines(const std::string& text, const std::string& prefix);

// The built signal-processing module, and a path where none is.
std::string builtSignalModule();
std::string missingSignalModule(const char* where);

class RateFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The bridge looks for the module at `paths`, in order.
  void makeBridge(std::vector<std::string> paths, RateBridge::StretcherFactory factory = RateBridge::timeStretchHQ);
  // A new segment at `rate` in the connection format, as NewSegment hands
  // it to the bridge.
  HRESULT newSegment(double rate) { return build(connection, rate); }
  // A stretcher for `type` at `rate`, as an in-band format change makes it.
  HRESULT build(const WaveType& type, double rate) {
    bridge->setFormat(*type.get());
    return bridge->setRate(rate);
  }
  // A sample in the connection format, or in `type` as a sample that
  // carries its own.
  const BYTE* stretch(IMediaSample* sample, LONG& length, const WaveType* type = nullptr) {
    bridge->setFormat(*(type ? type : &connection)->get());
    const RateBridge::Output out = bridge->stretch(sample, connection.bytesPerSec());
    length = out.length;
    return out.data;
  }
  std::string log() const;

  WaveType connection = waveType(WAVE_FORMAT_PCM, 2, 48000, 16);
  std::string logPath;
  std::unique_ptr<RateBridge> bridge;

 private:
  std::ofstream _log;
};

// A renderer of the engine linked into the test, connected to a fake
// upstream in a given format and paused (so its ring, and the ring's byte
// rate, exist), with its log in a file of the test's own. The built module is
// loaded, so that the renderer finds the signal-processing module beside it.
class RendererRateFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void startRenderer(WaveType type = waveType(WAVE_FORMAT_PCM, 2, 48000, 16));
  HRESULT newSegment(double rate) { return pin->NewSegment(0, 0, rate); }
  HRESULT receive(const std::vector<BYTE>& bytes, std::optional<TestSample::Times> times,
                  const AM_MEDIA_TYPE* type = nullptr);
  static TestSample::Times at(REFERENCE_TIME start) { return {start, start + 100000}; }
  std::string log() const;

  ModuleLayout module;
  std::string logPath;
  TestGraph graph;
  FakeOutputPin upstream;
  ComPtr<IBaseFilter> filter;
  ComPtr<IPin> pin;
};

}  // namespace va::test
