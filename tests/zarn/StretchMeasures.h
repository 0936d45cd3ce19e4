// Measures of a stretched signal whose answer is known: level against the
// input, a lone click's echoes, a click train's sharpness and places, and
// the difference between two channels. Shared by the stretcher tests and the
// quality report in bench/zarn. Signals are planar (one vector per channel)
// or mono.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

namespace zarn_test {

inline double energyOf(const std::vector<float>& x, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  double e = 0;
  for (std::size_t i = from; i < std::min(to, x.size()); ++i) e += static_cast<double>(x[i]) * x[i];
  return e;
}

inline double dbOf(double ratio) { return 10.0 * std::log10(std::max(ratio, 1e-30)); }

// Output level against the input's, both whole: the output's energy per
// input frame's worth (divided by the factor) over the input's.
inline double levelDb(const std::vector<float>& in, const std::vector<float>& out, double factor) {
  return dbOf(energyOf(out) / factor / energyOf(in));
}

inline float peakOf(const std::vector<float>& x) {
  float p = 0;
  for (float v : x) p = std::max(p, std::fabs(v));
  return p;
}

// The largest sample within [from, to), and where.
inline std::size_t peakPlace(const std::vector<float>& x, std::size_t from, std::size_t to) {
  std::size_t at = from;
  for (std::size_t i = from; i < std::min(to, x.size()); ++i)
    if (std::fabs(x[i]) > std::fabs(x[at])) at = i;
  return at;
}

struct LoneClick {
  std::size_t place = 0;  // of the output's largest sample
  double outsideDb = 0;   // the largest sample further than `guard` from it, against it
};

inline LoneClick loneClick(const std::vector<float>& out, std::size_t guard) {
  LoneClick c;
  c.place = peakPlace(out, 0, out.size());
  const double peak = std::fabs(out[c.place]);
  double outside = 0;
  for (std::size_t i = 0; i < out.size(); ++i)
    if (i + guard < c.place || i > c.place + guard) outside = std::max(outside, std::fabs(static_cast<double>(out[i])));
  c.outsideDb = 20.0 * std::log10(std::max(outside, 1e-15) / peak);
  return c;
}

struct ClickTrain {
  double worstConcentrationDb = 0;  // energy within +-5 ms against +-50 ms, the worst click
  double worstPreEchoDb = -300;     // energy 50 to 5 ms before against +-5 ms, the worst click
  double worstPlaceError = 0;       // frames between found and expected place, the worst click
  int clicks = 0;
};

// expected: where each click belongs in the output; each is looked for
// within +-search frames of there. Clicks too near the ends are skipped.
inline ClickTrain clickTrain(const std::vector<float>& out, const std::vector<double>& expected, double sampleRate,
                             std::size_t search) {
  ClickTrain t;
  t.worstConcentrationDb = 300;
  const std::size_t closeSpan = static_cast<std::size_t>(0.005 * sampleRate);
  const std::size_t wideSpan = static_cast<std::size_t>(0.050 * sampleRate);
  for (double e : expected) {
    const auto centre = static_cast<std::size_t>(std::lround(e));
    if (centre < wideSpan + search || centre + wideSpan + search >= out.size()) continue;
    const std::size_t at = peakPlace(out, centre - search, centre + search + 1);
    const double core = energyOf(out, at - closeSpan, at + closeSpan + 1);
    const double wide = energyOf(out, at - wideSpan, at + wideSpan + 1);
    const double before = energyOf(out, at - wideSpan, at - closeSpan);
    t.worstConcentrationDb = std::min(t.worstConcentrationDb, dbOf(core / wide));
    t.worstPreEchoDb = std::max(t.worstPreEchoDb, dbOf(before / core));
    t.worstPlaceError = std::max(t.worstPlaceError, std::fabs(static_cast<double>(at) - e));
    ++t.clicks;
  }
  return t;
}

inline double maxDifference(const std::vector<float>& a, const std::vector<float>& b) {
  double d = 0;
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) d = std::max(d, std::fabs(static_cast<double>(a[i]) - b[i]));
  return d;
}

// Pink noise (Paul Kellet's filter over white noise) of the given RMS.
inline std::vector<float> pinkNoise(std::size_t frames, double rms, unsigned seed) {
  std::mt19937 generator(seed);
  std::normal_distribution<double> white(0.0, 1.0);
  std::vector<double> v(frames);
  double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
  for (double& x : v) {
    const double w = white(generator);
    b0 = 0.99886 * b0 + w * 0.0555179;
    b1 = 0.99332 * b1 + w * 0.0750759;
    b2 = 0.96900 * b2 + w * 0.1538520;
    b3 = 0.86650 * b3 + w * 0.3104856;
    b4 = 0.55000 * b4 + w * 0.5329522;
    b5 = -0.7616 * b5 - w * 0.0168980;
    x = b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362;
    b6 = w * 0.115926;
  }
  double e = 0;
  for (double x : v) e += x * x;
  const double scale = rms / std::sqrt(e / static_cast<double>(frames));
  std::vector<float> out(frames);
  for (std::size_t i = 0; i < frames; ++i) out[i] = static_cast<float>(v[i] * scale);
  return out;
}

// Sum of sines of equal amplitude.
inline std::vector<float> partials(std::size_t frames, double sampleRate, const std::vector<double>& hz, double amplitude) {
  std::vector<float> v(frames);
  for (std::size_t t = 0; t < frames; ++t) {
    double x = 0;
    for (double f : hz) x += std::sin(2 * 3.14159265358979323846 * f * static_cast<double>(t) / sampleRate + f);
    v[t] = static_cast<float>(amplitude * x);
  }
  return v;
}

}  // namespace zarn_test
