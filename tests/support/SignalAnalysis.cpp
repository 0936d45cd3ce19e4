/*
 * Measures the pitch, level, delay and onset of audio held as float samples. toneFrequency and
 * crossCorrelate both work through the same transform, the first to find a coarse peak that it
 * then refines, the second to compare all lags at once. The level functions end in toDb, where
 * silence becomes minus infinity. Input too short or too quiet to measure gives a default or empty
 * result, not an exception.
 */
#include "SignalAnalysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

namespace va::test {

namespace {

using Complex = std::complex<double>;

std::size_t nextPowerOfTwo(std::size_t n) {
  std::size_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// In-place iterative radix-2 transform; size must be a power of two.
void fft(std::vector<Complex>& x, bool inverse) {
  const std::size_t n = x.size();
  // Puts the elements in bit-reversed order. j counts up with its carry running down from the top
  // bit: for 8 elements i = 1, 2, 3 give j = 4, 2, 6.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    // Swapping only when i is below j keeps a pair from being swapped back.
    if (i < j) std::swap(x[i], x[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = (inverse ? 2 : -2) * std::numbers::pi / double(len);
    for (std::size_t i = 0; i < n; i += len) {
      for (std::size_t k = 0; k < len / 2; ++k) {
        // Twiddles computed directly: a running product drifts on long transforms.
        const Complex w = std::polar(1.0, angle * double(k));
        const Complex u = x[i + k], v = x[i + k + len / 2] * w;
        x[i + k] = u + v;
        x[i + k + len / 2] = u - v;
      }
    }
  }
  if (inverse)
    for (auto& v : x) v /= double(n);
}

// Evaluates the transform at one frequency, which need not fall on a bin, at the cost of a pass
// over the whole signal.
double windowedMagnitude(const std::vector<double>& windowed, double hz, unsigned rate) {
  const double step = -2 * std::numbers::pi * hz / rate;
  double re = 0, im = 0;
  for (std::size_t n = 0; n < windowed.size(); ++n) {
    const double a = step * double(n);
    re += windowed[n] * std::cos(a);
    im += windowed[n] * std::sin(a);
  }
  return std::hypot(re, im);
}

double toDb(double linear) {
  return linear > 0 ? 20 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}

}  // namespace

double toneFrequency(std::span<const float> signal, unsigned rate, double minHz, double maxHz) {
  const std::size_t n = signal.size();
  if (n < 16 || rate == 0) return 0.0;
  if (maxHz <= 0 || maxHz > rate / 2.0) maxHz = rate / 2.0;

  std::vector<double> windowed(n);
  // The Hann window fades both ends to zero, so that a tone which does not fit the length evenly
  // leaks less into distant bins.
  for (std::size_t i = 0; i < n; ++i)
    windowed[i] = signal[i] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n - 1)));

  // Zero padding to at least twice the length keeps one coarse bin within
  // half the window's main lobe, so the refinement below sees a single peak.
  std::vector<Complex> spectrum(nextPowerOfTwo(2 * n));
  std::copy(windowed.begin(), windowed.end(), spectrum.begin());
  fft(spectrum, false);
  const double binHz = double(rate) / double(spectrum.size());
  // Bin 0, the constant part, is left out, which also frees best == 0 to mean that nothing was
  // found.
  const std::size_t first = std::max<std::size_t>(1, std::size_t(std::ceil(minHz / binHz)));
  const std::size_t last = std::min(spectrum.size() / 2, std::size_t(maxHz / binHz));
  std::size_t best = 0;
  double bestMagnitude = 0;
  for (std::size_t k = first; k <= last; ++k) {
    if (std::abs(spectrum[k]) > bestMagnitude) {
      bestMagnitude = std::abs(spectrum[k]);
      best = k;
    }
  }
  if (best == 0) return 0.0;

  // Golden-section search for the maximum of the windowed transform.
  constexpr double kInvPhi = 0.6180339887498949;
  // One bin to either side of the strongest brackets the true peak. One second at 48000 Hz is
  // padded to 131072 points, so the bracket is about 0.73 Hz wide.
  double lo = (double(best) - 1) * binHz, hi = (double(best) + 1) * binHz;
  double x1 = hi - kInvPhi * (hi - lo), x2 = lo + kInvPhi * (hi - lo);
  double f1 = windowedMagnitude(windowed, x1, rate), f2 = windowedMagnitude(windowed, x2, rate);
  // Each pass keeps 0.618 of the bracket and reuses one of the two magnitudes, so only one is
  // computed anew; 0.73 Hz takes about 19 passes.
  while (hi - lo > 1e-4) {
    if (f1 < f2) {
      lo = x1;
      x1 = x2;
      f1 = f2;
      x2 = lo + kInvPhi * (hi - lo);
      f2 = windowedMagnitude(windowed, x2, rate);
    } else {
      hi = x2;
      x2 = x1;
      f2 = f1;
      x1 = hi - kInvPhi * (hi - lo);
      f1 = windowedMagnitude(windowed, x1, rate);
    }
  }
  return (lo + hi) / 2;
}

double rmsDb(std::span<const float> signal) {
  if (signal.empty()) return -std::numeric_limits<double>::infinity();
  double sum = 0;
  for (float x : signal) sum += double(x) * x;
  // A constant 1.0 gives 0 dB, a full-scale sine about -3 dB.
  return toDb(std::sqrt(sum / double(signal.size())));
}

std::vector<double> channelRmsDb(const Wave& wave) {
  std::vector<double> levels;
  for (unsigned c = 0; c < wave.channels; ++c) {
    const auto samples = wave.channel(c);
    levels.push_back(rmsDb(samples));
  }
  return levels;
}

double peakDb(std::span<const float> signal) {
  double peak = 0;
  for (float x : signal) peak = std::max(peak, double(std::fabs(x)));
  return toDb(peak);
}

// A positive lag means that the recording comes later than the reference. The peak is normalized
// by the energy of the overlap, so a difference in volume does not change it.
Correlation crossCorrelate(std::span<const float> reference, std::span<const float> recording,
                           std::optional<long> maxLag) {
  const long na = long(reference.size()), nb = long(recording.size());
  if (na == 0 || nb == 0) return {};

  // The transform's correlation is circular; room for both lengths keeps positive and negative
  // lags from falling on the same element.
  std::vector<Complex> a(nextPowerOfTwo(std::size_t(na + nb))), b(a.size());
  std::copy(reference.begin(), reference.end(), a.begin());
  std::copy(recording.begin(), recording.end(), b.begin());
  fft(a, false);
  fft(b, false);
  for (std::size_t k = 0; k < a.size(); ++k) a[k] = std::conj(a[k]) * b[k];
  fft(a, true);  // a[lag mod size] = sum over n of reference[n] * recording[n + lag]

  // Running sums of squares: the energy of any stretch is the difference of two entries, so no lag
  // needs a pass of its own.
  std::vector<double> energyA(std::size_t(na) + 1), energyB(std::size_t(nb) + 1);
  for (long i = 0; i < na; ++i) energyA[i + 1] = energyA[i] + double(reference[i]) * reference[i];
  for (long i = 0; i < nb; ++i) energyB[i + 1] = energyB[i] + double(recording[i]) * recording[i];

  // At least half of the shorter signal must overlap, since a few samples can match well by
  // chance.
  const long minOverlap = std::max(1L, std::min(na, nb) / 2);
  long lagLo = -(na - 1), lagHi = nb - 1;
  if (maxLag) {
    lagLo = std::max(lagLo, -*maxLag);
    lagHi = std::min(lagHi, *maxLag);
  }
  // Below any real correlation, so the first usable lag replaces it; if none does, the test after
  // the loop returns the default result.
  Correlation best{-2.0, 0};
  for (long lag = lagLo; lag <= lagHi; ++lag) {
    // The reference indices that have a partner: with lengths 4 and 6, lag 3 pairs reference 0 to
    // 2 with recording 3 to 5.
    const long n0 = std::max(0L, -lag), n1 = std::min(na, nb - lag);
    if (n1 - n0 < minOverlap) continue;
    const double ea = energyA[n1] - energyA[n0];
    const double eb = energyB[n1 + lag] - energyB[n0 + lag];
    // A silent stretch has no correlation and would divide by zero.
    if (ea <= 0 || eb <= 0) continue;
    // Negative lags lie at the end of the array: of 16 elements, lag -3 is at 13.
    const double r = a[std::size_t(lag < 0 ? long(a.size()) + lag : lag)].real() / std::sqrt(ea * eb);
    if (r > best.peak) best = {r, lag};
  }
  if (best.peak < -1.5) return {};
  // Rounding can carry a perfect match slightly past 1.
  best.peak = std::clamp(best.peak, -1.0, 1.0);
  return best;
}

std::optional<std::size_t> onsetIndex(std::span<const float> signal, double thresholdDb) {
  // Turns decibels into an amplitude: -20 gives 0.1.
  const double threshold = std::pow(10.0, thresholdDb / 20);
  for (std::size_t i = 0; i < signal.size(); ++i)
    if (std::fabs(signal[i]) >= threshold) return i;
  return std::nullopt;
}

std::optional<std::size_t> onsetFrame(const Wave& wave, double thresholdDb) {
  if (wave.channels == 0) return std::nullopt;
  const auto index = onsetIndex(wave.samples, thresholdDb);
  if (!index) return std::nullopt;
  // The search runs over interleaved samples, so the first loud channel decides; stereo index 7 is
  // in frame 3.
  return *index / wave.channels;
}

}  // namespace va::test
