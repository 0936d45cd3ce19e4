// Measurements that audio tests make on recorded or generated signals.
// Levels are in dB relative to full scale 1.0 (a full-scale sine is -3.01 dB).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "Wave.h"

namespace va::test {

// Frequency of the strongest spectral peak between minHz and maxHz (default:
// up to Nyquist): a Hann-windowed spectrum finds the peak, then the windowed
// transform is maximised around it. For a clean tone of one second the error is
// far below 0.01 Hz. Returns 0 for a signal shorter than 16 samples or silence.
double toneFrequency(std::span<const float> signal, unsigned rate, double minHz = 20.0, double maxHz = 0.0);

// RMS level in dB; -infinity for silence or an empty signal.
double rmsDb(std::span<const float> signal);
// One level per channel.
std::vector<double> channelRmsDb(const Wave& wave);
// Peak absolute value in dB.
double peakDb(std::span<const float> signal);

struct Correlation {
  double peak = 0.0;  // normalised over the overlap, in [-1, 1]
  long lag = 0;       // recording[n + lag] matches reference[n]
};
// Normalised cross-correlation of a recording against a reference: the lag
// whose overlap correlates best. Lags whose overlap is shorter than half the
// shorter signal are not considered (tiny overlaps correlate by chance).
// maxLag limits |lag| when given.
Correlation crossCorrelate(std::span<const float> reference, std::span<const float> recording,
                           std::optional<long> maxLag = std::nullopt);

// Index of the first sample whose magnitude reaches thresholdDb.
std::optional<std::size_t> onsetIndex(std::span<const float> signal, double thresholdDb = -40.0);
// First frame in which any channel reaches thresholdDb.
std::optional<std::size_t> onsetFrame(const Wave& wave, double thresholdDb = -40.0);

}  // namespace va::test
