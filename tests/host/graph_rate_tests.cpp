// The graph host changing the rate while it runs, over the wave source and a
// fake renderer: the source announces the rate in its stream before its next
// sample, nothing is flushed, every frame arrives once, and the time stamps
// go on from where they were at the new rate.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "FakeRenderer.h"
#include "FilterGraph.h"
#include "StreamPosition.h"
#include "WaveBytes.h"
#include "WaveSourceFilter.h"

using namespace va::test;
using va::host::FilterGraph;
using va::host::WaveSourceFilter;

namespace {

constexpr DWORD kRate = 8000;
constexpr WORD kAlign = 4;  // 16-bit stereo
constexpr REFERENCE_TIME kBlock = REFERENCE_TIME(va::host::WaveOutputPin::kBlockMs) * 10000;

class GraphRate : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    path = (std::filesystem::temp_directory_path() /
            ("host_graph_" + name + "_" + std::to_string(std::random_device{}()) + ".wav"))
               .string();
    audio.resize(kRate * kAlign);  // one second that never repeats a frame
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = BYTE(i ^ (i >> 8) ^ (i >> 16));
    WaveBytes::riff().chunk("fmt ", waveFormatEx(1, 2, kRate, 16)).chunk("data", audio).fixRiffSize().save(path);
    ASSERT_TRUE(WaveSourceFilter::create(path, source));
    graph = FilterGraph::create();
    ASSERT_EQ(graph->AddFilter(&renderer, L"renderer"), S_OK);
    ASSERT_EQ(graph->AddFilter(source.get(), L"source"), S_OK);
    ASSERT_EQ(source->FindPin(L"Output", out.put()), S_OK);
    ASSERT_EQ(graph->ConnectDirect(out.get(), &renderer.input, nullptr), S_OK);
    renderer.input.clear();
  }
  void TearDown() override {
    renderer.input.holdReceive(false);
    if (graph) graph->shutdown();
    graph.reset();
    out.reset();
    source.reset();
    std::remove(path.c_str());
  }

  std::vector<std::string> streamCalls() const {
    std::vector<std::string> calls;
    for (const auto& c : renderer.input.calls())
      if (c != "Receive") calls.push_back(c);
    return calls;
  }

  std::string path;
  std::vector<BYTE> audio;
  FakeRenderer renderer;
  ComPtr<IBaseFilter> source;
  ComPtr<IPin> out;
  ComPtr<FilterGraph> graph;
};

}  // namespace

TEST_F(GraphRate, SetRateWhileRunningAnnouncesTheRateWithoutAFlushAndLosesNothing) {
  // The first sample is held in the renderer, as a full ring holds it, while
  // the rate changes: it plays at the old rate, everything after at the new.
  renderer.input.holdReceive(true);
  ASSERT_EQ(graph->run(), S_OK);
  ASSERT_TRUE(renderer.input.waitForHeldReceive());
  ASSERT_EQ(graph->setRate(2.0), S_OK);
  EXPECT_EQ(graph->rate(), 2.0);
  renderer.input.holdReceive(false);
  ASSERT_TRUE(renderer.input.waitFor("EndOfStream"));

  // The new segment's start is the position of its first sample (80 ms) less
  // that sample's time stamp (80 ms) times the rate: position = start + time
  // stamp * rate holds on both sides of the change.
  EXPECT_EQ(streamCalls(),
            (std::vector<std::string>{"NewSegment 0 10000000 1", "NewSegment -800000 10000000 2", "EndOfStream"}));
  EXPECT_EQ(renderer.input.receivedBytes(), audio) << "a sample lost or repeated";
  const auto samples = renderer.input.samples();
  ASSERT_GT(samples.size(), 2u);
  EXPECT_EQ(samples[0].start, 0);
  EXPECT_EQ(samples[0].stop, kBlock);
  REFERENCE_TIME media = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    const REFERENCE_TIME length = REFERENCE_TIME(samples[i].bytes.size() / kAlign) * 10000000 / kRate;
    const double rate = i == 0 ? 1.0 : 2.0;
    EXPECT_EQ(samples[i].discontinuity, i == 0);
    if (i > 0) EXPECT_EQ(samples[i].start, samples[i - 1].stop) << "time stamps do not go on";
    EXPECT_NEAR(double(samples[i].stop - samples[i].start), double(length) / rate, 1.0);
    // Where the sample lies in the file, from its segment and time stamp.
    const REFERENCE_TIME segmentStart = i == 0 ? 0 : -800000;
    EXPECT_NEAR(double(segmentStart) + double(samples[i].start) * rate, double(media), 1.0);
    media += length;
  }
  EXPECT_EQ(samples.back().stop, kBlock + (10000000 - kBlock) / 2);
}

TEST_F(GraphRate, SeekStillFlushesAndRateBeforeRunStartsTheFirstSegment) {
  ASSERT_EQ(graph->setRate(0.5), S_OK);
  renderer.input.holdReceive(true);
  ASSERT_EQ(graph->run(), S_OK);
  ASSERT_TRUE(renderer.input.waitFor("NewSegment 0 10000000 0.5"));
  ASSERT_EQ(graph->seek(5000000), S_OK);
  renderer.input.holdReceive(false);
  ASSERT_TRUE(renderer.input.waitFor("EndOfStream"));
  EXPECT_EQ(streamCalls(), (std::vector<std::string>{"NewSegment 0 10000000 0.5", "BeginFlush", "EndFlush",
                                                     "NewSegment 5000000 10000000 0.5", "EndOfStream"}));
  const auto samples = renderer.input.samples();
  ASSERT_FALSE(samples.empty());
  EXPECT_TRUE(samples[0].discontinuity);
  EXPECT_EQ(samples[0].start, 0);
  EXPECT_EQ(samples[0].stop, 2 * kBlock);
}

TEST_F(GraphRate, PositionFollowsTheRatesThroughTheSourcesTimeStamps) {
  renderer.input.holdReceive(true);
  ASSERT_EQ(graph->run(), S_OK);
  ASSERT_TRUE(renderer.input.waitForHeldReceive());
  ASSERT_EQ(graph->setRate(2.0), S_OK);
  renderer.input.holdReceive(false);
  ASSERT_TRUE(renderer.input.waitFor("EndOfStream"));
  ComPtr<va::host::IStreamPosition> position;
  ASSERT_EQ(out.queryInterface(va::host::IID_IStreamPosition, position), S_OK);
  struct Case {
    REFERENCE_TIME streamTime, position;
  };
  // 80 ms at rate 1, then twice as fast; held within the file.
  for (const Case c : {Case{0, 0}, Case{400000, 400000}, Case{kBlock, kBlock}, Case{kBlock + 1000000, kBlock + 2000000},
                       Case{50000000, 10000000}}) {
    SCOPED_TRACE(c.streamTime);
    LONGLONG at = -1;
    ASSERT_EQ(position->PositionAt(c.streamTime, &at), S_OK);
    EXPECT_EQ(at, c.position);
  }
  EXPECT_EQ(position->PositionAt(0, nullptr), E_POINTER);
}
