/*
 * Turns a recorded wave into figures about its faults, in two independent chains of stateless
 * functions. For a steady tone, measureTone compares every sample step with the tone's own
 * steepest one, then looks for silent and low stretches between the first and last sounding
 * frames, and describe prints the result. For click trains, clickArrivals finds the landing
 * frames, outputFrameOf computes where a click should land under rate changes, and matchArrivals
 * pairs the two lists. Silence means the same threshold throughout the tone chain, while
 * clickArrivals takes its own.
 */
#include "TransportAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace va::test {

namespace {

// -60 dBFS: far below any tone the tests play, far above a float sink's noise.
constexpr float kSilence = 0.001f;

// Lets callers pass SIZE_MAX for "to the end" without indexing past the samples.
std::size_t clampEnd(const Wave& wave, std::size_t to) { return std::min(to, wave.frames()); }

bool frameSilent(const Wave& wave, std::size_t frame) {
  for (unsigned c = 0; c < wave.channels; ++c)
    if (std::fabs(wave.samples[frame * wave.channels + c]) >= kSilence) return false;
  return true;
}

double ms(std::size_t frame, unsigned rate) { return 1000.0 * double(frame) / rate; }

// Sample-exact runs of silence of at least a millisecond in [from, to).
std::vector<LevelRun> silentRuns(const Wave& wave, std::size_t from, std::size_t to) {
  // The minimum is in whole frames: 48 at 48000 Hz, 44 at 44100 Hz. Shorter runs are dropped, so
  // the near-zero samples around a tone's zero crossings do not count as gaps.
  std::vector<LevelRun> runs;
  const std::size_t minimum = std::max<std::size_t>(1, wave.rate / 1000);
  std::size_t start = from;
  bool inRun = false;
  // Goes one step past the last frame on purpose: at f == to nothing is read and `silent` is
  // false, which closes a run that lasts to the end of the range.
  for (std::size_t f = from; f <= to; ++f) {
    const bool silent = f < to && frameSilent(wave, f);
    if (silent && !inRun) {
      start = f;
      inRun = true;
    } else if (!silent && inRun) {
      inRun = false;
      if (f - start >= minimum) runs.push_back({start, f, true});
    }
  }
  return runs;
}

// The RMS over all channels of the window starting at `first`.
double windowRms(const Wave& wave, std::size_t first, std::size_t frames) {
  double sum = 0.0;
  const std::size_t begin = first * wave.channels, end = (first + frames) * wave.channels;
  for (std::size_t i = begin; i < end; ++i) sum += double(wave.samples[i]) * wave.samples[i];
  return frames ? std::sqrt(sum / double(end - begin)) : 0.0;
}

struct Sounding {
  std::size_t first = 0, end = 0;
};
// Trims silence from both ends; nothing is returned if no frame sounds. `from` must not lie beyond
// `to`, because the empty case is recognised by `first` arriving exactly at `to`.
std::optional<Sounding> soundingExtent(const Wave& wave, std::size_t from, std::size_t to) {
  std::size_t first = from;
  while (first < to && frameSilent(wave, first)) ++first;
  if (first == to) return std::nullopt;
  std::size_t end = to;
  while (end > first && frameSilent(wave, end - 1)) --end;
  return Sounding{first, end};
}

}  // namespace

// Two neighbouring samples of a sine differ most around a zero crossing, by 2 * A * sin(pi * hz /
// rate). For amplitude 0.5 and 1000 Hz at 48000 Hz that is 2 * 0.5 * sin(pi / 48), about 0.065.
double toneStep(double amplitude, double hz, unsigned rate) {
  return 2.0 * amplitude * std::sin(std::numbers::pi * hz / rate);
}

Step largestStep(const Wave& wave, std::size_t from, std::size_t to) {
  Step worst;
  to = clampEnd(wave, to);
  // Starts at frame 1 at the earliest, since each step looks back one frame. With `from` above 0,
  // the step from frame from - 1 into the range counts too.
  for (std::size_t f = std::max<std::size_t>(from, 1); f < to; ++f)
    for (unsigned c = 0; c < wave.channels; ++c) {
      const double step = std::fabs(double(wave.samples[f * wave.channels + c]) -
                                    double(wave.samples[(f - 1) * wave.channels + c]));
      if (step > worst.size) worst = {step, f, c};
    }
  return worst;
}

std::vector<Step> stepsBeyond(const Wave& wave, double limit, std::size_t mergeFrames, std::size_t from,
                              std::size_t to) {
  std::vector<Step> steps;
  to = clampEnd(wave, to);
  for (std::size_t f = std::max<std::size_t>(from, 1); f < to; ++f)
    for (unsigned c = 0; c < wave.channels; ++c) {
      const double step = std::fabs(double(wave.samples[f * wave.channels + c]) -
                                    double(wave.samples[(f - 1) * wave.channels + c]));
      if (step <= limit) continue;
      // The distance is measured from the latest step of the event, not its first, so a chain can
      // outlast mergeFrames. With mergeFrames 480, steps at 100, 500 and 900 form one event: it
      // keeps the largest size and its channel, but its frame ends at 900.
      if (!steps.empty() && f - steps.back().frame <= mergeFrames) {
        if (step > steps.back().size) steps.back() = {step, f, c};
        // The event goes on as long as its steps keep coming.
        steps.back().frame = std::max(steps.back().frame, f);
        continue;
      }
      steps.push_back({step, f, c});
    }
  return steps;
}

double steadyRms(const Wave& wave) {
  const std::size_t window = wave.rate / 200, hop = std::max<std::size_t>(1, wave.rate / 1000);
  std::vector<double> levels;
  for (std::size_t f = 0; f + window <= wave.frames(); f += hop) {
    const double rms = windowRms(wave, f, window);
    if (rms >= kSilence) levels.push_back(rms);
  }
  if (levels.empty()) return 0.0;
  // Only the middle element has to be in place, so a full sort is not needed. With an even count
  // this is the upper of the two middle values.
  std::nth_element(levels.begin(), levels.begin() + std::ptrdiff_t(levels.size() / 2), levels.end());
  return levels[levels.size() / 2];
}

std::vector<LevelRun> quietRuns(const Wave& wave, double steady, double windowMs, double fraction) {
  std::vector<LevelRun> runs;
  const auto sounding = soundingExtent(wave, 0, wave.frames());
  if (!sounding) return runs;
  const std::size_t window = std::max<std::size_t>(1, std::size_t(windowMs * wave.rate / 1000.0));
  const std::size_t hop = std::max<std::size_t>(1, wave.rate / 1000);
  const double limit = fraction * steady;
  bool inRun = false;
  for (std::size_t f = sounding->first; f + window <= sounding->end; f += hop) {
    // A quiet window stands for the frames around its centre.
    const std::size_t centre = f + window / 2;
    // At the default half level, a full dropout in a steady tone must fill over three quarters of
    // the window, since sqrt(1 - 0.75) = 0.5: more than 180 of 240 frames at 48000 Hz.
    const bool quiet = windowRms(wave, f, window) < limit;
    if (quiet && !inRun) {
      runs.push_back({centre, centre + hop, false});
      inRun = true;
    } else if (quiet) {
      runs.back().end = centre + hop;
    } else {
      inRun = false;
    }
  }
  for (LevelRun& run : runs) {
    // Run edges are window centres, so the real gap may reach outside them; the search is widened
    // by a window on each side. One silent stretch of a millisecond is enough to mark the run
    // silent.
    const auto silences = silentRuns(wave, run.start > window ? run.start - window : 0,
                                     std::min(run.end + window, wave.frames()));
    run.silent = !silences.empty();
  }
  return runs;
}

double ToneFigures::silenceMs(unsigned rate) const {
  double total = 0.0;
  for (const LevelRun& run : silences) total += run.ms(rate);
  return total;
}

ToneFigures measureTone(const Wave& wave, double amplitude, double hz, double clickRatio, std::size_t from,
                        std::size_t to) {
  ToneFigures figures;
  to = clampEnd(wave, to);
  figures.ownStep = toneStep(amplitude, hz, wave.rate);
  const Step worst = largestStep(wave, from, to);
  figures.worstRatio = worst.size / figures.ownStep;
  figures.worstMs = ms(worst.frame, wave.rate);
  figures.clicks = stepsBeyond(wave, clickRatio * figures.ownStep, wave.rate / 100, from, to);
  const auto sounding = soundingExtent(wave, from, to);
  // A stretch without any sound returns here with its step figures set but no silences or dips.
  if (!sounding) return figures;
  figures.silences = silentRuns(wave, sounding->first, sounding->end);
  const Wave part = wave.slice(from, to - from);
  // The reference level comes from the whole recording, so a stretch that is low all through still
  // shows as a dip. Silent runs are skipped because `silences` already holds them with exact
  // edges.
  for (LevelRun run : quietRuns(part, steadyRms(wave))) {
    if (run.silent) continue;
    // quietRuns counted from the start of the slice; this brings the run back to the recording's
    // frames.
    run.start += from;
    run.end += from;
    figures.dips.push_back(run);
  }
  return figures;
}

std::string describe(const ToneFigures& f, unsigned rate) {
  std::string text;
  char part[160];
  std::snprintf(part, sizeof part, "worst %.1fx at %.1f ms, clicks %zu", f.worstRatio, f.worstMs, f.clicks.size());
  text += part;
  if (!f.clicks.empty()) {
    text += " (";
    for (std::size_t i = 0; i < f.clicks.size(); ++i) {
      std::snprintf(part, sizeof part, "%s%.1fx at %.1f ms", i ? ", " : "", f.clicks[i].size / f.ownStep,
                    ms(f.clicks[i].frame, rate));
      text += part;
    }
    text += ")";
  }
  std::snprintf(part, sizeof part, ", silences %zu", f.silences.size());
  text += part;
  for (std::size_t i = 0; i < f.silences.size(); ++i) {
    std::snprintf(part, sizeof part, "%s%.1f ms at %.1f ms", i ? ", " : " (", f.silences[i].ms(rate),
                  ms(f.silences[i].start, rate));
    text += part;
  }
  if (!f.silences.empty()) text += ")";
  std::snprintf(part, sizeof part, ", dips %zu", f.dips.size());
  text += part;
  for (std::size_t i = 0; i < f.dips.size(); ++i) {
    std::snprintf(part, sizeof part, "%s%.1f ms at %.1f ms", i ? ", " : " (", f.dips[i].ms(rate),
                  ms(f.dips[i].start, rate));
    text += part;
  }
  if (!f.dips.empty()) text += ")";
  return text;
}

std::vector<std::size_t> clickArrivals(const Wave& wave, double thresholdDb, std::size_t quietFrames) {
  const float threshold = float(std::pow(10.0, thresholdDb / 20.0));
  std::vector<std::size_t> arrivals;
  std::size_t quiet = quietFrames;  // the wave's start counts as quiet
  for (std::size_t f = 0; f < wave.frames(); ++f) {
    bool loud = false;
    for (unsigned c = 0; c < wave.channels; ++c) loud = loud || std::fabs(wave.samples[f * wave.channels + c]) >= threshold;
    if (!loud) {
      ++quiet;
      continue;
    }
    // Every loud frame resets the count, so a burst yields one arrival. With quietFrames 480, loud
    // frames at 1000, 1300 and 1900 give arrivals at 1000 and 1900, as only 299 quiet frames
    // precede 1300.
    if (quiet >= quietFrames) arrivals.push_back(f);
    quiet = 0;
  }
  return arrivals;
}

// Adds up the output length of each segment passed, then the part within the last one. With rate 1
// from 0 and rate 2 from 48000, input frame 96000 lands at 48000 + 48000 / 2 = 72000. Segments
// must be in ascending order, since the loop stops at the first one starting at or after the
// target.
double outputFrameOf(double inputFrame, const std::vector<RateSegment>& segments, double offset) {
  double output = offset, input = 0.0, rate = 1.0;
  for (const RateSegment& s : segments) {
    if (s.inputFrame >= inputFrame) break;
    output += (s.inputFrame - input) / rate;
    input = s.inputFrame;
    rate = s.rate > 0 ? s.rate : 1.0;
  }
  return output + (inputFrame - input) / rate;
}

ArrivalMatch matchArrivals(const std::vector<std::size_t>& arrivals, const std::vector<double>& expected,
                           double tolerance) {
  ArrivalMatch match;
  std::vector<bool> used(arrivals.size(), false);
  // Expected places choose in list order and each arrival is used once, so an earlier place has
  // first pick. On equal distance the earlier arrival in the list wins.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    std::optional<std::size_t> best;
    for (std::size_t a = 0; a < arrivals.size(); ++a) {
      if (used[a]) continue;
      const double error = std::fabs(double(arrivals[a]) - expected[i]);
      if (error <= tolerance && (!best || error < std::fabs(double(arrivals[*best]) - expected[i]))) best = a;
    }
    if (!best) {
      match.missing.push_back(i);
      continue;
    }
    used[*best] = true;
    ++match.matched;
    // Positive means the click came late, negative early.
    const double error = double(arrivals[*best]) - expected[i];
    if (std::fabs(error) > std::fabs(match.worstErrorFrames)) match.worstErrorFrames = error;
  }
  match.extra = std::size_t(std::count(used.begin(), used.end(), false));
  return match;
}

}  // namespace va::test
