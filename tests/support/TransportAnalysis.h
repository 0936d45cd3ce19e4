// What a listener hears when a player is paused, resumed, seeked, sped up or
// slowed down, measured on a recording of a steady tone or of a click train:
// - clicks: a sample-to-sample step larger than the tone's own largest step
//   (a cut or a restart mid-wave), as a ratio to that step;
// - silences and dips: runs of 5 ms windows whose RMS is below half the
//   steady level (silent below -60 dBFS), between the first and last sound;
// - click arrivals: where each click of a click train landed, against the
//   places its time stamps and the rates put it.
// Frames are the wave's frames; times in the reports are milliseconds from
// the wave's start.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "Wave.h"

namespace va::test {

// The largest step of amplitude * sin(2 pi hz t) sampled at `rate`.
double toneStep(double amplitude, double hz, unsigned rate);

struct Step {
  double size = 0.0;      // |x[n] - x[n - 1]|, full scale 1.0
  std::size_t frame = 0;  // n
  unsigned channel = 0;
};
// The largest step in frames [from, to) of any channel.
Step largestStep(const Wave& wave, std::size_t from = 0, std::size_t to = SIZE_MAX);
// Every place in [from, to) where a step exceeds `limit`; steps closer than
// `mergeFrames` to the previous one count as the same event (its largest step).
std::vector<Step> stepsBeyond(const Wave& wave, double limit, std::size_t mergeFrames, std::size_t from = 0,
                              std::size_t to = SIZE_MAX);

struct LevelRun {
  std::size_t start = 0, end = 0;  // frames [start, end)
  bool silent = false;             // below -60 dBFS throughout, not only low
  double ms(unsigned rate) const { return 1000.0 * double(end - start) / rate; }
};
// The RMS over all channels of 5 ms windows (hop 1 ms) that sound, taking the
// median: the level of a steady signal, robust to its gaps and edges.
double steadyRms(const Wave& wave);
// Runs of windows (`windowMs` long, 1 ms apart) whose RMS is below
// `fraction` * `steady`, between the first and the last sounding window;
// leading and trailing silence are not runs.
std::vector<LevelRun> quietRuns(const Wave& wave, double steady, double windowMs = 5.0, double fraction = 0.5);

// The figures of one stretch of a tone's recording.
struct ToneFigures {
  double ownStep = 0.0;      // the tone's own largest step (toneStep)
  double worstRatio = 0.0;   // largest step / ownStep
  double worstMs = 0.0;      // where it is
  std::vector<Step> clicks;  // steps beyond clickRatio * ownStep
  std::vector<LevelRun> silences, dips;
  double silenceMs(unsigned rate) const;  // summed
};
// Measures frames [from, to) of a recording of a tone of `amplitude` and
// `hz`. Clicks are steps beyond `clickRatio` times the tone's own.
ToneFigures measureTone(const Wave& wave, double amplitude, double hz, double clickRatio = 1.5,
                        std::size_t from = 0, std::size_t to = SIZE_MAX);
// One line: "worst 17.3x at 1234.5 ms, clicks 2 (...), silences 1 (110.2 ms at ...), dips 0".
std::string describe(const ToneFigures& figures, unsigned rate);

// A click train: single-sample impulses (or short bursts) over silence.
// Each arrival is the first frame at or above thresholdDb after at least
// `quietFrames` frames below it.
std::vector<std::size_t> clickArrivals(const Wave& wave, double thresholdDb = -30.0, std::size_t quietFrames = 480);

// Input frames played at a rate from `inputFrame` on, in order; the first
// segment starts at input frame 0.
struct RateSegment {
  double inputFrame = 0.0;
  double rate = 1.0;
};
// The output frame at which input frame `inputFrame` is heard when the input
// plays through `segments` (output frame 0 is input frame 0), plus `offset`.
double outputFrameOf(double inputFrame, const std::vector<RateSegment>& segments, double offset = 0.0);

struct ArrivalMatch {
  std::size_t matched = 0;
  std::vector<std::size_t> missing;  // indices into expected with no arrival within tolerance
  std::size_t extra = 0;             // arrivals that match no expected place
  double worstErrorFrames = 0.0;     // over the matched ones, signed with the larger magnitude
};
// Matches each expected place to the nearest arrival within `tolerance` frames.
ArrivalMatch matchArrivals(const std::vector<std::size_t>& arrivals, const std::vector<double>& expected,
                           double tolerance);

}  // namespace va::test
