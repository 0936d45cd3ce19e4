#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

#include "IppFunctions.h"
#include "KeptModules.h"
#include "ModuleLocation.h"
#include "PhaseLocker.h"

namespace {

constexpr int kFrameSize = 2048;
constexpr int kHop = 512;
constexpr int kBins = kFrameSize / 2 + 1;
constexpr double kPi = 3.14159265358979323846;

// The product module's table, resolved once for the program.
const TIppFunctions& productTable() {
  static TIppFunctions table;
  static const HMODULE module = OpenKeptModule(zarn_test::modulePath("ValoIPP").c_str(),
                                               [](HMODULE m) { return table.Resolve(m); });
  EXPECT_NE(module, nullptr);
  return table;
}

// A spectrum (CCS layout) with a peak of each given (bin, magnitude,
// phase): a triangle over the bin and its neighbours at the same phase.
struct Partial {
  int bin;
  float magnitude;
  double phase;
};

std::vector<float> spectrumOf(const std::vector<Partial>& partials) {
  std::vector<float> x(kFrameSize + 2, 0.0f);
  for (const Partial& p : partials)
    for (int d = -3; d <= 3; ++d) {
      const double m = p.magnitude * (1.0 - std::abs(d) / 4.0);
      x[2 * (p.bin + d)] += static_cast<float>(m * std::cos(p.phase));
      x[2 * (p.bin + d) + 1] += static_cast<float>(m * std::sin(p.phase));
    }
  return x;
}

std::complex<double> rotationAt(const TPhaseLocker& locker, int bin) {
  return {locker.Rotation()[2 * bin], locker.Rotation()[2 * bin + 1]};
}

// The phase advance over one analysis hop of a partial at `bin` + `detune`.
double advanceOf(double bin, double detune) { return 2 * kPi * (bin + detune) * kHop / kFrameSize; }

}  // namespace

// Peaks are the bins above their neighbour on either side (ties to the
// right allowed), above a floor relative to the strongest; never bins 0, 1
// or the top two.
TEST(PhaseLocker, PicksThePeaksOfTheSummedPower) {
  TPhaseLocker locker(productTable(), kFrameSize, kHop);
  std::vector<float> x(kFrameSize + 2, 0.0f);
  auto set = [&](int bin, float magnitude) { x[2 * bin] = magnitude; };
  set(1, 5.0f);            // too low a bin
  set(10, 1.0f);
  set(50, 2.0f);
  set(51, 2.0f);           // a flat top: the left bin is the peak
  set(200, 1e-6f);         // 1e-12 in power, below 1e-10 of the strongest (25): none
  set(300, 0.5f);
  set(kBins - 2, 3.0f);    // too high a bin
  const float* spectra[] = {x.data()};
  locker.Lock(spectra, spectra, 1, kHop);
  ASSERT_EQ(locker.PeakCount(), 3);
  EXPECT_EQ(std::vector<int>(locker.Peaks(), locker.Peaks() + 3), (std::vector<int>{10, 50, 300}));
}

// Spread grains (a hop longer than the analysis hop) take a higher floor:
// a partial 60 dB below the strongest keeps a phase of its own where
// grains overlap as analysed or closer, and turns with its stronger
// neighbour's region where they spread.
TEST(PhaseLocker, SpreadGrainsLeaveWeakPartialsToTheirNeighbours) {
  struct Case {
    int grainHop;
    std::vector<int> peaks;
  };
  const Case cases[] = {
      {256, {100, 140}},
      {kHop, {100, 140}},
      {kHop + 1, {100}},
      {1024, {100}},
  };
  std::vector<float> x(kFrameSize + 2, 0.0f);
  x[2 * 100] = 1.0f;
  x[2 * 140] = 1e-3f;  // 1e-6 in power: above the floor of 1e-10, below that of spread grains
  const float* spectra[] = {x.data()};
  for (const Case& c : cases) {
    TPhaseLocker locker(productTable(), kFrameSize, kHop);
    locker.Lock(spectra, spectra, 1, c.grainHop);
    EXPECT_EQ(std::vector<int>(locker.Peaks(), locker.Peaks() + locker.PeakCount()), c.peaks)
        << "grain hop " << c.grainHop;
  }
}

// Two partials two bins apart are two peaks, and each turns by its own
// frequency; the region boundary is the weaker bin between them.
TEST(PhaseLocker, PartialsTwoBinsApartTurnEachByItsOwnFrequency) {
  const int grainHop = 1024;
  const std::vector<std::pair<int, double>> partials = {{200, 0.1}, {202, -0.3}};
  TPhaseLocker locker(productTable(), kFrameSize, kHop);
  std::vector<std::vector<float>> frames;
  for (int k = 0; k < 3; ++k) {
    std::vector<float> x(kFrameSize + 2, 0.0f);
    for (const auto& [bin, detune] : partials) {
      const double phase = k * advanceOf(bin, detune);
      x[2 * bin] = static_cast<float>(std::cos(phase));
      x[2 * bin + 1] = static_cast<float>(std::sin(phase));
    }
    frames.push_back(x);
  }
  for (int k = 1; k < 3; ++k) {
    SCOPED_TRACE(k);
    const float* now[] = {frames[k].data()};
    const float* before[] = {frames[k - 1].data()};
    locker.Lock(now, before, 1, grainHop);
    ASSERT_EQ(locker.PeakCount(), 2);
    for (const auto& [bin, detune] : partials) {
      const double turn = k * advanceOf(bin, detune) * (static_cast<double>(grainHop) / kHop - 1.0);
      EXPECT_LT(std::abs(rotationAt(locker, bin) - std::polar(1.0, turn)), 2e-4) << bin;
    }
  }
}

// A steady partial's rotation turns by its own frequency times the grain
// hop's excess over the analysis hop, frame after frame, for every bin of
// its region; regions part at the weakest bin between two peaks.
TEST(PhaseLocker, AStationaryPartialTurnsByItsFrequencyTimesTheExtraHop) {
  const int grainHop = 768;
  const std::vector<std::pair<int, double>> partials = {{100, 0.3}, {300, -0.2}};
  TPhaseLocker locker(productTable(), kFrameSize, kHop);
  std::vector<std::vector<float>> frames;
  for (int k = 0; k < 4; ++k) {
    std::vector<Partial> p;
    for (const auto& [bin, detune] : partials) p.push_back({bin, 1.0f, k * advanceOf(bin, detune)});
    frames.push_back(spectrumOf(p));
  }
  for (int k = 1; k < 4; ++k) {
    SCOPED_TRACE(k);
    const float* now[] = {frames[k].data()};
    const float* before[] = {frames[k - 1].data()};
    locker.Lock(now, before, 1, grainHop);
    for (const auto& [bin, detune] : partials) {
      const double turn = k * advanceOf(bin, detune) * (static_cast<double>(grainHop) / kHop - 1.0);
      const std::complex<double> wanted = std::polar(1.0, turn);
      for (int d = -3; d <= 3; ++d) EXPECT_LT(std::abs(rotationAt(locker, bin + d) - wanted), 2e-4) << bin + d;
    }
    EXPECT_LT(std::abs(rotationAt(locker, 0) - 1.0), 1e-7) << "bin 0 stays real";
  }
  locker.Reset();
  EXPECT_EQ(rotationAt(locker, 100), std::complex<double>(1.0, 0.0));
}

// Channels are weighted by their level: a loud channel's phase decides,
// and channels in opposite phase lock alike.
TEST(PhaseLocker, ChannelsLockTogetherWhateverTheirPhaseRelation) {
  const int bin = 150;
  const double detune = 0.25;
  TPhaseLocker locker(productTable(), kFrameSize, kHop);
  const std::vector<float> left0 = spectrumOf({{bin, 1.0f, 0.0}});
  const std::vector<float> left1 = spectrumOf({{bin, 1.0f, advanceOf(bin, detune)}});
  const std::vector<float> right0 = spectrumOf({{bin, 0.5f, kPi}});
  const std::vector<float> right1 = spectrumOf({{bin, 0.5f, kPi + advanceOf(bin, detune)}});
  const float* now[] = {left1.data(), right1.data()};
  const float* before[] = {left0.data(), right0.data()};
  locker.Lock(now, before, 2, 2 * kHop);
  EXPECT_LT(std::abs(rotationAt(locker, bin) - std::polar(1.0, advanceOf(bin, detune))), 2e-4);
}
