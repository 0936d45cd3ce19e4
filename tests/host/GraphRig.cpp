/*
 * Joins a source filter to the fake renderer in a fresh graph and plays the rate-change scenario
 * that the wave and decoded sources share. A successful build has to come before
 * expectRateChangeInTheStream, which drives the graph through the rig and then reads what the
 * renderer's input pin recorded. Holding that pin makes the outcome repeatable: the rate changes
 * while the first sample is stuck in Receive, so exactly one block carries the old rate.
 */
#include "GraphRig.h"

#include "WaveOutputPin.h"

namespace va::test {

std::vector<BYTE> rigAudio() {
  std::vector<BYTE> audio(kRigRate * kRigAlign);
  // Each run of 256 bytes is XORed with its own number, so run 0 opens with 0, 1, 2, 3 and run 1
  // with 1, 0, 3, 2.
  for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = BYTE(i ^ (i >> 8) ^ (i >> 16));
  return audio;
}

::testing::AssertionResult GraphRig::build(ComPtr<IBaseFilter> filter) {
  source = filter;
  graph = host::FilterGraph::create();
  if (HRESULT hr = graph->AddFilter(&renderer, L"renderer"); hr != S_OK)
    return ::testing::AssertionFailure() << "AddFilter(renderer) " << hr;
  if (HRESULT hr = graph->AddFilter(source.get(), L"source"); hr != S_OK)
    return ::testing::AssertionFailure() << "AddFilter(source) " << hr;
  if (HRESULT hr = source->FindPin(L"Output", out.put()); hr != S_OK)
    return ::testing::AssertionFailure() << "FindPin " << hr;
  if (HRESULT hr = graph->ConnectDirect(out.get(), &renderer.input, nullptr); hr != S_OK)
    return ::testing::AssertionFailure() << "ConnectDirect " << hr;
  // Drops the calls recorded while connecting, so that a test's list opens with the first
  // NewSegment.
  renderer.input.clear();
  return ::testing::AssertionSuccess();
}

void GraphRig::close() {
  // A test that failed midway can leave the streaming thread held in Receive, so the hold goes
  // before the shutdown. A second close finds no graph and does no harm.
  renderer.input.holdReceive(false);
  if (graph) graph->shutdown();
  graph.reset();
  out.reset();
  source.reset();
}

std::vector<std::string> GraphRig::streamCalls() const {
  std::vector<std::string> calls;
  for (const auto& c : renderer.input.calls())
    if (c != "Receive") calls.push_back(c);
  return calls;
}

void expectRateChangeInTheStream(GraphRig& rig, const std::vector<BYTE>& audio) {
  constexpr REFERENCE_TIME block = REFERENCE_TIME(host::WaveOutputPin::kBlockMs) * 10000;
  FakeInputPin& input = rig.renderer.input;
  input.holdReceive(true);
  ASSERT_EQ(rig.graph->run(), S_OK);
  ASSERT_TRUE(input.waitForHeldReceive());
  ASSERT_EQ(rig.graph->setRate(2.0), S_OK);
  EXPECT_EQ(rig.graph->rate(), 2.0);
  input.holdReceive(false);
  ASSERT_TRUE(input.waitFor("EndOfStream"));

  // The new segment's start is the position of its first sample (80 ms) less
  // that sample's time stamp (80 ms) times the rate: position = start + time
  // stamp * rate holds on both sides of the change.
  EXPECT_EQ(rig.streamCalls(),
            (std::vector<std::string>{"NewSegment 0 10000000 1", "NewSegment -800000 10000000 2", "EndOfStream"}));
  EXPECT_EQ(input.receivedBytes(), audio) << "a sample lost or repeated";
  const auto samples = input.samples();
  ASSERT_GT(samples.size(), 2u);
  EXPECT_EQ(samples[0].start, 0);
  EXPECT_EQ(samples[0].stop, block);
  REFERENCE_TIME media = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    // In 100 ns units: 640 frames at 8000 Hz give 800000.
    const REFERENCE_TIME length = REFERENCE_TIME(samples[i].bytes.size() / kRigAlign) * 10000000 / kRigRate;
    const double rate = i == 0 ? 1.0 : 2.0;
    EXPECT_EQ(samples[i].discontinuity, i == 0);
    if (i > 0) EXPECT_EQ(samples[i].start, samples[i - 1].stop) << "time stamps do not go on";
    EXPECT_NEAR(double(samples[i].stop - samples[i].start), double(length) / rate, 1.0);
    // Where the sample lies in the file, from its segment and time stamp.
    const REFERENCE_TIME segmentStart = i == 0 ? 0 : -800000;
    // For sample 1: -800000 + 800000 * 2 = 800000, the length of sample 0.
    EXPECT_NEAR(double(segmentStart) + double(samples[i].start) * rate, double(media), 1.0);
    media += length;
  }
  // With 80 ms blocks: 800000 + 9200000 / 2 = 5400000.
  EXPECT_EQ(samples.back().stop, block + (10000000 - block) / 2);
}

}  // namespace va::test
