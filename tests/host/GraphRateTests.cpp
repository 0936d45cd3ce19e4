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
#include "GraphRig.h"
#include "StreamPosition.h"
#include "WaveBytes.h"
#include "WaveSourceFilter.h"

using namespace va::test;
using va::host::FilterGraph;
using va::host::WaveSourceFilter;

namespace {

constexpr REFERENCE_TIME kBlock = REFERENCE_TIME(va::host::WaveOutputPin::kBlockMs) * 10000;

class GraphRate : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    path = (std::filesystem::temp_directory_path() /
            ("host_graph_" + name + "_" + std::to_string(std::random_device{}()) + ".wav"))
               .string();
    WaveBytes::riff().chunk("fmt ", waveFormatEx(1, 2, kRigRate, 16)).chunk("data", audio).fixRiffSize().save(path);
    ComPtr<IBaseFilter> source;
    ASSERT_TRUE(WaveSourceFilter::create(path, source));
    ASSERT_TRUE(rig.build(source));
  }
  void TearDown() override {
    rig.close();
    std::remove(path.c_str());
  }

  std::string path;
  const std::vector<BYTE> audio = rigAudio();
  GraphRig rig;
  FakeRenderer& renderer = rig.renderer;
  ComPtr<FilterGraph>& graph = rig.graph;
  ComPtr<IPin>& out = rig.out;
};

}  // namespace

TEST_F(GraphRate, SetRateWhileRunningAnnouncesTheRateWithoutAFlushAndLosesNothing) {
  expectRateChangeInTheStream(rig, audio);
}

TEST_F(GraphRate, SeekStillFlushesAndRateBeforeRunStartsTheFirstSegment) {
  ASSERT_EQ(graph->setRate(0.5), S_OK);
  renderer.input.holdReceive(true);
  ASSERT_EQ(graph->run(), S_OK);
  ASSERT_TRUE(renderer.input.waitFor("NewSegment 0 10000000 0.5"));
  ASSERT_EQ(graph->seek(5000000), S_OK);
  renderer.input.holdReceive(false);
  ASSERT_TRUE(renderer.input.waitFor("EndOfStream"));
  EXPECT_EQ(rig.streamCalls(), (std::vector<std::string>{"NewSegment 0 10000000 0.5", "BeginFlush", "EndFlush",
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
