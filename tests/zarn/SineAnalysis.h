// Measures one sine in a signal: its frequency, amplitude, and everything
// else (THD+N) as the residual of a least-squares sine fit. Shared by the
// stretcher tests and the quality measurement in bench/zarn.
#pragma once

#include <cmath>
#include <vector>

namespace zarn_test {

struct SineFit {
  double frequency = 0;  // Hz
  double amplitude = 0;
  double residualRms = 0;  // of the signal minus the fitted sine and offset
  double thdPlusNoiseDb() const { return 20.0 * std::log10(residualRms / (amplitude / std::sqrt(2.0))); }
};

// Least squares of x against offset + a cos + b sin at one frequency.
inline SineFit fitAt(const std::vector<double>& x, double sampleRate, double frequency) {
  const double w = 2.0 * 3.14159265358979323846 * frequency / sampleRate;
  double scc = 0, sss = 0, scs = 0, sc = 0, ss = 0, sx = 0, sxc = 0, sxs = 0;
  const double n = static_cast<double>(x.size());
  for (std::size_t t = 0; t < x.size(); ++t) {
    const double c = std::cos(w * t), s = std::sin(w * t);
    scc += c * c; sss += s * s; scs += c * s; sc += c; ss += s;
    sx += x[t]; sxc += x[t] * c; sxs += x[t] * s;
  }
  // Normal equations for (offset, a, b), solved by Cramer's rule.
  const double m[3][3] = {{n, sc, ss}, {sc, scc, scs}, {ss, scs, sss}};
  const double r[3] = {sx, sxc, sxs};
  auto det3 = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  const double d = det3(m);
  double coef[3];
  for (int k = 0; k < 3; ++k) {
    double mk[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) mk[i][j] = j == k ? r[i] : m[i][j];
    coef[k] = det3(mk) / d;
  }
  double residual = 0;
  for (std::size_t t = 0; t < x.size(); ++t) {
    const double e = x[t] - coef[0] - coef[1] * std::cos(w * t) - coef[2] * std::sin(w * t);
    residual += e * e;
  }
  SineFit fit;
  fit.frequency = frequency;
  fit.amplitude = std::hypot(coef[1], coef[2]);
  fit.residualRms = std::sqrt(residual / n);
  return fit;
}

// Best fit for a sine expected within +-span Hz of guess.
inline SineFit fitSine(const std::vector<double>& x, double sampleRate, double guess, double span = 20.0) {
  // Coarse scan, then golden-section search on the residual around the best point.
  double best = guess, bestResidual = 1e300;
  const double step = span / 40.0;
  for (double f = guess - span; f <= guess + span; f += step) {
    const double r = fitAt(x, sampleRate, f).residualRms;
    if (r < bestResidual) { bestResidual = r; best = f; }
  }
  double lo = best - step, hi = best + step;
  const double g = 0.6180339887498949;
  double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
  double ra = fitAt(x, sampleRate, a).residualRms, rb = fitAt(x, sampleRate, b).residualRms;
  for (int i = 0; i < 40; ++i) {
    if (ra < rb) { hi = b; b = a; rb = ra; a = hi - g * (hi - lo); ra = fitAt(x, sampleRate, a).residualRms; }
    else { lo = a; a = b; ra = rb; b = lo + g * (hi - lo); rb = fitAt(x, sampleRate, b).residualRms; }
  }
  return fitAt(x, sampleRate, 0.5 * (lo + hi));
}

}  // namespace zarn_test
