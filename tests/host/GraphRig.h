// Our graph host over a source filter and a fake renderer, and the check that
// a rate change while running reaches the renderer in the stream: one second
// of 8000 Hz 16-bit stereo audio that never repeats a frame, its first sample
// held in the renderer (as a full ring holds it) while the rate goes from 1
// to 2, then NewSegment with the new rate, no flush, every byte once, and
// time stamps that go on from where they were.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ComPtr.h"
#include "FakeRenderer.h"
#include "FilterGraph.h"
#include "platform.h"

namespace va::test {

inline constexpr DWORD kRigRate = 8000;
inline constexpr WORD kRigAlign = 4;  // 16-bit stereo

// One second at kRigRate: bytes that make no frame twice.
std::vector<BYTE> rigAudio();

class GraphRig {
 public:
  // Joins `source` (its pin "Output") and the fake renderer in a new graph.
  ::testing::AssertionResult build(ComPtr<IBaseFilter> source);
  // Stops the graph and lets go of the filters (and so of the source's file).
  void close();
  ~GraphRig() { close(); }
  // The renderer's stream calls in order, the Receives left out.
  std::vector<std::string> streamCalls() const;

  FakeRenderer renderer;
  ComPtr<IBaseFilter> source;
  ComPtr<IPin> out;
  ComPtr<host::FilterGraph> graph;
};

// Runs the rig's graph (streaming rigAudio()), changes the rate to 2 while
// the first sample is held, and checks what the renderer got.
void expectRateChangeInTheStream(GraphRig& rig, const std::vector<BYTE>& audio);

}  // namespace va::test
