// The waveform path for sustained passages: alone, and beside the phase
// vocoder in the stretcher, which hands over between the two.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "AudioSamples.h"
#include "ModuleLocation.h"
#include "ProductTable.h"
#include "TimeStretchHQ.h"
#include "WaveformStretch.h"

namespace {

constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;
constexpr int kHop = 512;
// The least the stretcher's input runs ahead of its output, in input frames.
constexpr int kLookAhead = 1536;
const double kFactors[] = {0.5, 0.8, 1.25, 1.5, 2.0};

// A held note with vibrato (5.5 Hz, +-0.6 %) and its octave, as a bowed
// string holds it.
std::vector<float> heldNote(int frames) {
  std::vector<float> v(frames);
  double phase = 0;
  for (int t = 0; t < frames; ++t) {
    const double f = 440.0 * (1 + 0.006 * std::sin(2 * kPi * 5.5 * t / kRate));
    phase += 2 * kPi * f / kRate;
    v[t] = static_cast<float>(0.3 * std::sin(phase) + 0.15 * std::sin(2 * phase + 0.4));
  }
  return v;
}

double rmsOf(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double e = 0;
  for (std::size_t i = from; i < to; ++i) e += static_cast<double>(x[i]) * x[i];
  return std::sqrt(e / static_cast<double>(to - from));
}

// The largest second difference: a step or a kink, where a click is.
double roughnessOf(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double most = 0;
  for (std::size_t i = std::max<std::size_t>(from, 1); i + 1 < to; ++i)
    most = std::max(most, std::fabs(static_cast<double>(x[i + 1]) - 2.0 * x[i] + x[i - 1]));
  return most;
}

// The engine driven as the stretcher drives it: a hop of input, then the
// output that hop releases, the time line kLookAhead input frames behind the
// newest input. Where the engine reads from is recorded per output frame
// through an input that is its own frame number.
struct Driven {
  std::vector<float> out;
  std::vector<long long> available;  // input frames given when each output frame was made
};

Driven drive(const std::vector<float>& in, double factor) {
  TWaveformStretch wave(zarn_test::productTable(), 1);
  Driven d;
  std::vector<float> block(4 * kHop);
  double carried = 0;
  bool started = false;
  for (std::size_t at = 0; at + kHop <= in.size(); at += kHop) {
    const float* frames[] = {in.data() + at};
    wave.Append(frames, kHop);
    const double exact = factor * kHop + carried;
    const int count = static_cast<int>(exact);
    carried = exact - count;
    const double first = static_cast<double>(d.out.size());
    const double lineFrom = first / factor - kLookAhead, lineTo = (first + count) / factor - kLookAhead;
    if (!started) wave.Steer(lineFrom);
    started = true;
    float* dst[] = {block.data()};
    wave.Render(dst, 0, count, lineFrom, lineTo, LLONG_MAX);
    d.out.insert(d.out.end(), block.begin(), block.begin() + count);
    d.available.insert(d.available.end(), count, wave.Available());
  }
  return d;
}

// A held note keeps its level, and its joins are as smooth as the note
// itself: no step, no kink.
TEST(WaveformStretch, AHeldNoteKeepsItsLevelAndHasNoClickAtAnyJoin) {
  const std::vector<float> in = heldNote(2 * kRate);
  const double inputLevel = rmsOf(in, 0, in.size());
  const double inputRoughness = roughnessOf(in, 0, in.size());
  for (double factor : kFactors) {
    SCOPED_TRACE(factor);
    const Driven d = drive(in, factor);
    // From where the time line reaches the note's start on.
    const std::size_t from = static_cast<std::size_t>(factor * (kLookAhead + 2 * TWaveformStretch::kDrift));
    ASSERT_GT(d.out.size(), from + kRate / 2);
    for (std::size_t w = from; w + kRate / 50 <= d.out.size(); w += kRate / 50)
      ASSERT_NEAR(20 * std::log10(rmsOf(d.out, w, w + kRate / 50) / inputLevel), 0.0, 0.5) << "at " << w;
    EXPECT_LE(roughnessOf(d.out, from, d.out.size()), 1.5 * inputRoughness);
  }
}

// The copy follows the time line within the drift window and the
// crossfade, and never reads input it has not been given.
TEST(WaveformStretch, CopiesFromNearTheTimeLineAndOnlyWhatItWasGiven) {
  const int frames = 3 * kRate;
  std::vector<float> position(frames);
  for (int i = 0; i < frames; ++i) position[i] = static_cast<float>(i);
  for (double factor : kFactors) {
    SCOPED_TRACE(factor);
    const Driven d = drive(position, factor);
    const double reach = TWaveformStretch::kDrift + TWaveformStretch::kMaxOverlap;
    for (std::size_t t = static_cast<std::size_t>(factor * (kLookAhead + reach)); t < d.out.size(); ++t) {
      const double line = static_cast<double>(t) / factor - kLookAhead;
      ASSERT_NEAR(d.out[t], line, reach) << "at output frame " << t;
      ASSERT_LT(d.out[t], d.available[t]) << "at output frame " << t;
    }
  }
}

// The stretcher, fed in 100 ms blocks and flushed.
std::vector<float> stretched(TTimeStretchHQ& s, const std::vector<float>& signal) {
  TAudioSamples in(1, 0), out(1, 0);
  for (std::size_t at = 0; at < signal.size(); at += kRate / 10) {
    const int n = static_cast<int>(std::min<std::size_t>(kRate / 10, signal.size() - at));
    in.AppendInterleaved(n, signal.data() + at, STFloat32);
    s.Process(in, out);
  }
  s.Flush(out);
  const float* p = out.GetChannelPtr(0);
  return std::vector<float>(p, p + out.GetNumOfFrames());
}

// A held note, then a click: the held part comes from the waveform path
// (it differs from the phase vocoder's), the click from the phase vocoder,
// in its place; the level holds across both hand-overs and neither clicks;
// the length is the time line's.
TEST(TimeStretchHQ, AHeldNoteGoesToTheWaveformPathAndBackToThePhaseVocoderBeforeAClick) {
  const std::string module = zarn_test::modulePath("ValoIPP");
  std::vector<float> signal = heldNote(3 * kRate);
  const double noteLevel = rmsOf(signal, 0, signal.size());
  const double noteRoughness = roughnessOf(signal, 0, signal.size());
  const int clickAt = kRate * 11 / 5;
  signal[clickAt] += 0.6f;
  for (double factor : kFactors) {
    SCOPED_TRACE(factor);
    TTimeStretchHQ chosen(1, kRate, factor, module.c_str());
    TTimeStretchHQ vocoder(1, kRate, factor, module.c_str());
    vocoder.SetPath(TStretchPath::kPhaseVocoder);
    const double clickPlace = static_cast<double>(chosen.GetOutputFrameOf(clickAt));
    const auto length = static_cast<std::size_t>(chosen.GetOutputFrameOf(static_cast<int64_t>(signal.size())));
    const std::vector<float> out = stretched(chosen, signal);
    const std::vector<float> pv = stretched(vocoder, signal);
    ASSERT_EQ(out.size(), length);
    ASSERT_EQ(pv.size(), length);

    // The held part, a second in: the waveform path's.
    const auto heldFrom = static_cast<std::size_t>(factor * kRate), heldTo = static_cast<std::size_t>(factor * 2 * kRate);
    double difference = 0, energy = 0;
    for (std::size_t t = heldFrom; t < heldTo; ++t) {
      difference += (static_cast<double>(out[t]) - pv[t]) * (static_cast<double>(out[t]) - pv[t]);
      energy += static_cast<double>(pv[t]) * pv[t];
    }
    EXPECT_GT(difference / energy, 0.01);

    // The click at its place.
    const std::size_t ms = kRate / 1000;
    std::size_t peak = static_cast<std::size_t>(clickPlace) - 4 * ms;
    for (std::size_t t = peak; t < static_cast<std::size_t>(clickPlace) + 4 * ms; ++t)
      if (std::fabs(out[t] - pv[t]) > std::fabs(out[peak] - pv[peak]) || std::fabs(out[t]) > std::fabs(out[peak])) peak = t;
    EXPECT_NEAR(static_cast<double>(peak), clickPlace, static_cast<double>(ms));

    // Level and smoothness everywhere but around the click.
    const auto guard = static_cast<std::size_t>(factor * kRate / 16);
    const auto clickFrom = static_cast<std::size_t>(clickPlace) - guard;
    const auto clickTo = static_cast<std::size_t>(clickPlace) + guard;
    const std::size_t from = static_cast<std::size_t>(chosen.GetLatency()) + kRate / 10;
    const std::size_t to = length - static_cast<std::size_t>(chosen.GetLatency()) - kRate / 10;
    for (std::size_t w = from; w + kRate / 50 <= to; w += kRate / 50) {
      if (w + kRate / 50 > clickFrom && w < clickTo) continue;
      ASSERT_NEAR(20 * std::log10(rmsOf(out, w, w + kRate / 50) / noteLevel), 0.0, 1.0) << "at " << w;
    }
    EXPECT_LE(roughnessOf(out, from, clickFrom), 2.0 * noteRoughness);
    EXPECT_LE(roughnessOf(out, clickTo, to), 2.0 * noteRoughness);
  }
}

}  // namespace
