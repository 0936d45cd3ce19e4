// The stretcher's factor changed while it runs: the sound goes on without a
// seam, and the time line (GetOutputFrameOf) says where every input frame
// comes out.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "AudioSamples.h"
#include "ModuleLocation.h"
#include "SineAnalysis.h"
#include "StretchMeasures.h"
#include "TimeStretchHQ.h"
#include "ZarnTestSupport.h"

namespace {

constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

// From input frame `at` on, the factor is `factor`.
struct Change {
  long long at;
  double factor;
};

// Factor changes anywhere in 0.5 to 2.0, none on a hop boundary, up and
// down, large and small.
const std::vector<Change> kChanges = {{20011, 1.25}, {37777, 0.5}, {61003, 2.0},  {79999, 0.8},
                                      {95001, 1.5},  {110017, 1.0}, {121213, 0.55}, {140001, 1.9}};

class FactorChange : public testing::TestWithParam<std::string> {
 protected:
  std::unique_ptr<TTimeStretchHQ> make(double factor, int channels = 1) {
    return std::make_unique<TTimeStretchHQ>(channels, kRate, factor, zarn_test::modulePath(GetParam()).c_str());
  }
};

// Feeds `signal` in blocks of `block` frames, split where the factor
// changes; with `flush`, Flush follows.
std::vector<float> stretchWithChanges(TTimeStretchHQ& s, const std::vector<float>& signal,
                                      const std::vector<Change>& changes, int block, bool flush = true) {
  TAudioSamples in(1, 0), out(1, 0);
  std::size_t next = 0;
  for (long long at = 0; at < static_cast<long long>(signal.size());) {
    while (next < changes.size() && changes[next].at <= at) s.SetFactor(changes[next++].factor);
    long long end = std::min<long long>(at + block, static_cast<long long>(signal.size()));
    if (next < changes.size()) end = std::min(end, changes[next].at);
    in.AppendInterleaved(static_cast<int>(end - at), signal.data() + at, STFloat32);
    s.Process(in, out);
    at = end;
  }
  if (flush) s.Flush(out);
  return std::vector<float>(out.GetChannelPtr(0), out.GetChannelPtr(0) + out.GetNumOfFrames());
}

// Flush's frames appended to `out`.
void flushInto(TTimeStretchHQ& s, std::vector<float>& out) {
  TAudioSamples tail(1, 0);
  s.Flush(tail);
  out.insert(out.end(), tail.GetChannelPtr(0), tail.GetChannelPtr(0) + tail.GetNumOfFrames());
}

std::vector<float> sine(std::size_t frames, double hz, double amplitude) {
  std::vector<float> v(frames);
  for (std::size_t t = 0; t < frames; ++t) v[t] = static_cast<float>(amplitude * std::sin(2 * kPi * hz * t / kRate));
  return v;
}

double largestStep(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double step = 0;
  for (std::size_t t = from + 1; t < to; ++t) step = std::max(step, std::fabs(static_cast<double>(x[t]) - x[t - 1]));
  return step;
}

}  // namespace

// A sine through eight factor changes keeps its frequency (to 0.1 %) and
// its level (to 0.5 dB) in every stretch of the output, changes included,
// and no sample-to-sample step exceeds 1.5 times the sine's own largest.
TEST_P(FactorChange, ASineKeepsItsFrequencyLevelAndSmoothness) {
  for (double hz : {440.0, 1234.5}) {
    SCOPED_TRACE(hz);
    auto s = make(1.0);
    const std::vector<float> in = sine(kRate * 7 / 2, hz, 0.5);
    const std::vector<float> out = stretchWithChanges(*s, in, kChanges, 4800);
    const double ownStep = largestStep(in, 0, in.size());
    // Past the start-up of the overlap, and before the fade after the end.
    const std::size_t from = 8192;
    const std::size_t to = out.size() - 4096;
    ASSERT_LT(from, to);
    const double step = largestStep(out, from, to);
    EXPECT_LE(step, 1.5 * ownStep);
    RecordProperty("largest_step_over_own_" + std::to_string(static_cast<int>(hz)), std::to_string(step / ownStep));
    double worstDb = 0, worstHz = 0;
    for (std::size_t at = from; at + 2048 <= to; at += 2048) {
      const double rms = std::sqrt(zarn_test::energyOf(out, at, at + 2048) / 2048);
      const double db = 20 * std::log10(rms / (0.5 / std::sqrt(2.0)));
      worstDb = std::max(worstDb, std::fabs(db));
      EXPECT_NEAR(db, 0.0, 0.5) << "at output frame " << at;
    }
    for (std::size_t at = from; at + 4096 <= to; at += 12288) {
      const std::vector<double> piece(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at) + 4096);
      const double found = zarn_test::fitSine(piece, kRate, hz, 5.0).frequency;
      worstHz = std::max(worstHz, std::fabs(found - hz));
      EXPECT_NEAR(found, hz, hz * 0.001) << "at output frame " << at;
    }
    RecordProperty("worst_level_error_db_" + std::to_string(static_cast<int>(hz)), std::to_string(worstDb));
    RecordProperty("worst_frequency_error_hz_" + std::to_string(static_cast<int>(hz)), std::to_string(worstHz));
  }
}

// Clicks every 125 ms through the changes each land within 1 ms of where
// GetOutputFrameOf puts their input frame, and stay sharp.
TEST_P(FactorChange, ClicksLandWhereTheTimeLineSays) {
  auto s = make(0.8);
  std::vector<float> train(kRate * 7 / 2, 0.0f);
  std::vector<long long> clicks;
  for (long long at = kRate / 10 + 17; at < static_cast<long long>(train.size()) - kRate / 10; at += kRate / 8) {
    train[static_cast<std::size_t>(at)] = 0.8f;
    clicks.push_back(at);
  }
  std::vector<float> out = stretchWithChanges(*s, train, kChanges, 4800, false);
  std::vector<double> expected;
  for (long long at : clicks) expected.push_back(static_cast<double>(s->GetOutputFrameOf(at)));
  flushInto(*s, out);
  const zarn_test::ClickTrain found = zarn_test::clickTrain(out, expected, kRate, kRate / 200);
  EXPECT_GE(found.clicks, static_cast<int>(clicks.size()) - 2);
  EXPECT_LE(found.worstPlaceError, kRate / 1000.0);
  EXPECT_GE(found.worstConcentrationDb, -1.0);
  RecordProperty("worst_click_place_error_frames", std::to_string(found.worstPlaceError));
}

// Flush after changes brings out exactly what the time line says: output
// up to where the end of the input lands; then the stretcher is as new.
TEST_P(FactorChange, FlushBringsOutExactlyTheTimeLine) {
  for (std::size_t changes : {std::size_t{1}, std::size_t{3}, kChanges.size()}) {
    SCOPED_TRACE(changes);
    auto s = make(1.0);
    const std::vector<Change> some(kChanges.begin(), kChanges.begin() + static_cast<long>(changes));
    const long long frames = some.back().at + 3001;
    const std::vector<float> in = sine(static_cast<std::size_t>(frames), 700.0, 0.3);
    std::vector<float> out = stretchWithChanges(*s, in, some, 4800, false);
    const long long end = s->GetOutputFrameOf(frames);
    flushInto(*s, out);
    EXPECT_EQ(static_cast<long long>(out.size()), end);
    TAudioSamples nothing(1, 0);
    EXPECT_EQ(s->Flush(nothing), 0);
    EXPECT_EQ(s->GetOutputFrameOf(0), s->GetLatency()) << "the time line starts again";
  }
}

// The same input and changes in blocks of any size give the same output.
TEST_P(FactorChange, OutputDoesNotDependOnBlockSizes) {
  const std::vector<float> in = zarn_test::pinkNoise(static_cast<std::size_t>(kChanges[4].at + 7000), 0.2, 5);
  const std::vector<Change> changes(kChanges.begin(), kChanges.begin() + 5);
  auto a = make(1.0);
  auto b = make(1.0);
  auto c = make(1.0);
  const std::vector<float> large = stretchWithChanges(*a, in, changes, 4800);
  EXPECT_EQ(stretchWithChanges(*b, in, changes, 777), large);
  EXPECT_EQ(stretchWithChanges(*c, in, changes, 1), large);
}

// The time line: the latency, then factor x input frames, piecewise. The
// output held back glides to the new factor's latency within a few frames.
TEST_P(FactorChange, TheTimeLineIsPiecewiseAndTheHeldBackOutputFollows) {
  auto s = make(1.5);
  EXPECT_EQ(s->GetOutputFrameOf(10000), std::llround(1.5 * 10000 + 2304));
  TAudioSamples in(1, 10240), out(1, 0);
  in.SetZero();
  s->Process(in, out);
  s->SetFactor(0.5);
  EXPECT_EQ(s->GetLatency(), 1792);
  EXPECT_DOUBLE_EQ(s->GetStretch(), 0.5);
  EXPECT_EQ(s->GetOutputFrameOf(10240), std::llround(1.5 * 10240 + 2304));
  EXPECT_EQ(s->GetOutputFrameOf(10240 + 1000), std::llround(1.5 * 10240 + 2304 + 0.5 * 1000));
  EXPECT_EQ(s->GetOutputFrameOf(5000), std::llround(1.5 * 5000 + 2304)) << "earlier input keeps its place";
  long long given = 10240;
  for (int hop = 0; hop < 12; ++hop) {
    in.SetNumOfFrames(512);
    in.SetZero();
    s->Process(in, out);
    given += 512;
  }
  // Between calls at a hop boundary the next output frame is held back by
  // the latency behind where the next input frame lands.
  const double heldBack = static_cast<double>(s->GetOutputFrameOf(given)) - out.GetNumOfFrames();
  EXPECT_NEAR(heldBack, s->GetLatency(), 1.0);
}

// Before any input a factor change is a new stretcher; the same factor
// again changes nothing.
TEST_P(FactorChange, BeforeAnyInputItIsANewStretcher) {
  const std::vector<float> in = zarn_test::pinkNoise(30000, 0.2, 8);
  auto changed = make(1.0);
  changed->SetFactor(1.5);
  auto made = make(1.5);
  EXPECT_EQ(changed->GetLatency(), made->GetLatency());
  EXPECT_EQ(stretchWithChanges(*changed, in, {{0, 1.5}}, 4800), stretchWithChanges(*made, in, {}, 4800));
}

TEST_P(FactorChange, AFactorOutsideTheRangeIsRefusedAndChangesNothing) {
  const std::vector<float> in = zarn_test::pinkNoise(20000, 0.2, 3);
  auto refused = make(1.25);
  auto untouched = make(1.25);
  const std::vector<float> first = stretchWithChanges(*refused, in, {}, 4800, false);
  stretchWithChanges(*untouched, in, {}, 4800, false);
  for (double bad : {0.0, -1.0, 0.06, 4.01, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(bad);
    EXPECT_ZARN_CHECK_FAILS(refused->SetFactor(bad),
                            "factor >= TGrainPlacer::kMinFactor && factor <= TGrainPlacer::kMaxFactor",
                            "TimeStretchHQ.cpp");
  }
  EXPECT_EQ(refused->GetLatency(), untouched->GetLatency());
  EXPECT_EQ(stretchWithChanges(*refused, in, {}, 4800), stretchWithChanges(*untouched, in, {}, 4800));
}

INSTANTIATE_TEST_SUITE_P(Variants, FactorChange, testing::ValuesIn(zarn_test::valoIppVariants()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });
