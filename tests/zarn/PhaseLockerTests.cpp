#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <random>
#include <vector>

#include "PhaseLocker.h"
#include "ProductTable.h"

namespace {

constexpr int kFrameSize = 2048;
constexpr int kHop = 512;
constexpr int kBins = kFrameSize / 2 + 1;
constexpr double kPi = 3.14159265358979323846;

using zarn_test::productTable;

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

namespace {

// Two frames of complex Gaussian noise (flat power on average) in bins
// [first, end), the second the first with each bin advanced as a partial
// detuned by up to 0.4 bins would be over the hop, and scaled by `gain`; a
// partial at bin 20 carries the frames' strongest power. `smooth`: the same
// power in every bin, as flat but without noise's roughness.
struct NoiseFrames {
  std::vector<float> first, second;
  std::vector<double> advance;  // per bin of the band
};

NoiseFrames noiseFrames(int first, int end, float gain, bool smooth) {
  NoiseFrames f{spectrumOf({{20, 10.0f, 0.0}}), spectrumOf({{20, 10.0f, advanceOf(20, 0.0)}}), {}};
  std::mt19937 random(1);
  std::normal_distribution<double> normal(0.0, 0.1);
  std::uniform_real_distribution<double> detune(-0.4, 0.4);
  for (int k = first; k < end; ++k) {
    const std::complex<double> noise(normal(random), normal(random));
    const std::complex<double> x = smooth ? std::polar(0.1, std::arg(noise)) : noise;
    const double advance = advanceOf(k, detune(random));
    const std::complex<double> y = static_cast<double>(gain) * x * std::polar(1.0, advance);
    f.first[2 * k] = static_cast<float>(x.real());
    f.first[2 * k + 1] = static_cast<float>(x.imag());
    f.second[2 * k] = static_cast<float>(y.real());
    f.second[2 * k + 1] = static_cast<float>(y.imag());
    f.advance.push_back(advance);
  }
  return f;
}

}  // namespace

// Where grains spread apart, steady noise turns bin by bin: every bin of a
// band of it turns by its own measured frequency, as a peak of its own
// would. Not where grains are closer (as analysed no rotation turns at all),
// not in the first frame after construction or a Reset (no power to
// compare), not while its power rises (an attack keeps its bins together),
// not where its power is as flat but smooth (the skirt of a window):
// there only the peaks among its bins turn by their own frequency, the rest
// with them.
TEST(PhaseLocker, SteadyNoiseWhereGrainsSpreadTurnsBinByBin) {
  constexpr int kBandFirst = kFrameSize / 32, kBandEnd = kBandFirst + kFrameSize / 16;  // the first noise band
  struct Case {
    const char* name;
    int grainHop;
    float secondGain;  // the second frame's noise against the first's
    bool noiseBand;
    bool smooth = false;
  };
  const Case cases[] = {
      {"spread, steady", 2 * kHop, 1.0f, true},
      {"spread, decaying", 2 * kHop, 0.8f, true},
      {"spread a little", kHop + 64, 1.0f, true},
      {"closer", kHop / 2, 1.0f, false},
      {"spread, rising by 2 dB", 2 * kHop, 1.26f, false},
      {"spread, flat but smooth", 2 * kHop, 1.0f, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const NoiseFrames f = noiseFrames(kBandFirst, kBandEnd, c.secondGain, c.smooth);
    TPhaseLocker locker(productTable(), kFrameSize, kHop);
    const float* first[] = {f.first.data()};
    const float* second[] = {f.second.data()};
    locker.Lock(first, first, 1, c.grainHop);
    std::vector<std::complex<double>> before;
    for (int k = kBandFirst; k < kBandEnd; ++k) before.push_back(rotationAt(locker, k));
    locker.Lock(second, first, 1, c.grainHop);
    int ownTurns = 0;
    for (int k = kBandFirst; k < kBandEnd; ++k) {
      const double turn = f.advance[k - kBandFirst] * (static_cast<double>(c.grainHop) / kHop - 1.0);
      ownTurns += std::abs(rotationAt(locker, k) - before[k - kBandFirst] * std::polar(1.0, turn)) < 1e-3;
    }
    if (c.noiseBand)
      EXPECT_EQ(ownTurns, kBandEnd - kBandFirst);
    else
      EXPECT_LT(ownTurns, (kBandEnd - kBandFirst) / 2);
    const std::vector<int> peaks(locker.Peaks(), locker.Peaks() + locker.PeakCount());
    EXPECT_TRUE(std::find(peaks.begin(), peaks.end(), 20) != peaks.end()) << "the partial keeps its peak";
    EXPECT_EQ(locker.Rotation()[2 * (kFrameSize / 2) + 1], 0.0f) << "bin N/2 stays real";
  }
}

// A band of partials a few bins apart is no noise band, however steady.
TEST(PhaseLocker, PartialsAreNoNoiseBand) {
  std::vector<Partial> partials;
  for (int bin = 70; bin < 190; bin += 6) partials.push_back({bin, 1.0f, 0.3 * bin});
  const std::vector<float> x = spectrumOf(partials);
  const float* spectra[] = {x.data()};
  TPhaseLocker locker(productTable(), kFrameSize, kHop);
  locker.Lock(spectra, spectra, 1, 2 * kHop);
  locker.Lock(spectra, spectra, 1, 2 * kHop);
  std::vector<int> wanted;
  for (const Partial& p : partials) wanted.push_back(p.bin);
  EXPECT_EQ(std::vector<int>(locker.Peaks(), locker.Peaks() + locker.PeakCount()), wanted);
}
