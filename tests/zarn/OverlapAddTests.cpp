#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "OverlapAdd.h"
#include "ProductTable.h"

namespace {

constexpr int kFrameSize = 2048;
constexpr double kPi = 3.14159265358979323846;

using zarn_test::productTable;

double hann(int i) { return 0.5 - 0.5 * std::cos(2 * kPi * i / kFrameSize); }

// The power of grains that disagree wholly (independent noise), divided by
// their window sum, against their own: the mean over a hop of
// sum(w^4) / sum(w^2)^2 over the Hann^2 windows of the grains a frame sees.
double dividedPowerOf(int hop) {
  double total = 0;
  for (int t = 0; t < hop; ++t) {
    double squares = 0, fourths = 0;
    for (int x = t; x < kFrameSize; x += hop) {
      const double w = hann(x);
      squares += w * w;
      fourths += w * w * w * w;
    }
    total += fourths / (squares * squares);
  }
  return total / hop;
}

// Output power in dB against the grains' own, for grains of independent
// noise under Hann^2 windows `hop` apart, as the stretcher makes them.
double releasedPowerDb(int hop) {
  TOverlapAdd overlapAdd(productTable(), 1, kFrameSize, kFrameSize + 2 * hop, hop);
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  std::vector<float> frame(kFrameSize), window(kFrameSize), released(hop);
  for (int i = 0; i < kFrameSize; ++i) window[i] = static_cast<float>(hann(i) * hann(i));
  float* out[] = {released.data()};
  double sum = 0;
  long long count = 0;
  const int grains = 400;
  for (int g = 0; g < grains; ++g) {
    for (float& v : frame) v = noise(random);
    const float* frames[] = {frame.data()};
    overlapAdd.AddGrain(0, frame.data(), window.data(), 0);
    overlapAdd.AddWindows(frames, 0);
    overlapAdd.Release(out, 0, hop);
    if (g < grains / 4) continue;  // until the window sums and the estimates settle
    for (float v : released) sum += static_cast<double>(v) * v;
    count += hop;
  }
  return 10 * std::log10(sum / count / (0.05 * 0.05));
}

}  // namespace

// Grains that disagree (noise) sum weaker than each of them; the release is
// raised to their own power where they overlap as analysed (a hop of a
// quarter frame), and by half that rise in dB where they spread to 1.25
// quarters of a frame and more (the factors above 1, where the noise that
// disagrees is mostly a decay already held longer than played); in between
// the share glides. Closer grains are capped at a rise of 6 dB.
TEST(OverlapAdd, RaisesGrainsThatDisagreeFullyOnlyWhereTheyOverlapAsAnalysed) {
  struct Case {
    int hop;
    double riseShare;
  };
  const Case cases[] = {{512, 1.0}, {576, 0.75}, {640, 0.5}, {1024, 0.5}};
  for (const Case& c : cases) {
    const double dividedDb = 10 * std::log10(dividedPowerOf(c.hop));
    const double expectedDb = dividedDb * (1.0 - c.riseShare);
    EXPECT_NEAR(releasedPowerDb(c.hop), expectedDb, 0.1) << "hop " << c.hop << ", divided " << dividedDb << " dB";
  }
}
