#include "MusicMetrics.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace zarn_music {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kMelBands = 64;
constexpr int kMelFrame = 1920;  // 40 ms
constexpr int kMelFft = 2048;
constexpr int kMelHop = 480;     // 10 ms
constexpr double kMelLowHz = 30, kMelHighHz = 16000;
constexpr float kMelRangeDb = 80;  // below the truth's loudest band, all is the floor
constexpr int kFluxFrame = 1024;
constexpr int kFluxHop = kRate / 1000;  // 1 ms
constexpr int kFluxLag = 4;             // frames between the spectra compared
constexpr int kFluxTopBin = 342;        // 16 kHz
constexpr double kMatchMs = 50;
constexpr int kPitchFrame = 2048;  // 43 ms: neighbouring semitones apart from about 400 Hz up
constexpr int kPitchHop = 240;     // kPitchHopMs
constexpr int kPitchLowKey = 36, kPitchHighKey = 120;  // MIDI keys, 65 Hz to 8.4 kHz
constexpr int kPitchLag = 4;                           // frames between the spectra compared, 20 ms
constexpr float kPitchRiseFloor = 1e-5f;               // of the loudest band's power: rises below count little
constexpr long kPitchFromMs = 250;                     // the first sound, from silence, is left out

// One real transform of a given size; FFTW plans are made once, under a
// lock, and executed from any thread on buffers of FFTW's own alignment.
class RealFft {
 public:
  explicit RealFft(int n) : _n(n) {
    static std::mutex planning;
    std::lock_guard<std::mutex> lock(planning);
    float* in = fftwf_alloc_real(n);
    fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
    _plan = fftwf_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE);
    fftwf_free(in);
    fftwf_free(out);
  }
  ~RealFft() { fftwf_destroy_plan(_plan); }
  RealFft(const RealFft&) = delete;
  RealFft& operator=(const RealFft&) = delete;
  void run(float* in, fftwf_complex* out) const { fftwf_execute_dft_r2c(_plan, in, out); }
  int size() const { return _n; }

 private:
  int _n;
  fftwf_plan _plan;
};

const RealFft& melFft() {
  static const RealFft fft(kMelFft);
  return fft;
}
const RealFft& fluxFft() {
  static const RealFft fft(kFluxFrame);
  return fft;
}
const RealFft& pitchFft() {
  static const RealFft fft(kPitchFrame);
  return fft;
}

struct FftBuffers {
  explicit FftBuffers(int n) : in(fftwf_alloc_real(n)), out(fftwf_alloc_complex(n / 2 + 1)) {}
  ~FftBuffers() {
    fftwf_free(in);
    fftwf_free(out);
  }
  FftBuffers(const FftBuffers&) = delete;
  FftBuffers& operator=(const FftBuffers&) = delete;
  float* in;
  fftwf_complex* out;
};

std::vector<float> hann(int n) {
  std::vector<float> w(n);
  for (int i = 0; i < n; ++i) w[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * kPi * i / n));
  return w;
}

double melOf(double hz) { return 2595.0 * std::log10(1.0 + hz / 700.0); }
double hzOf(double mel) { return 700.0 * (std::pow(10.0, mel / 2595.0) - 1.0); }

// Triangular bands, equally spaced in mel: per band, its first bin and the
// weights from there.
struct MelBank {
  std::vector<int> first;
  std::vector<std::vector<float>> weights;
  MelBank() {
    const double lo = melOf(kMelLowHz), hi = melOf(kMelHighHz);
    for (int b = 0; b < kMelBands; ++b) {
      const double left = hzOf(lo + (hi - lo) * b / (kMelBands + 1));
      const double centre = hzOf(lo + (hi - lo) * (b + 1) / (kMelBands + 1));
      const double right = hzOf(lo + (hi - lo) * (b + 2) / (kMelBands + 1));
      const double binHz = static_cast<double>(kRate) / kMelFft;
      const int k0 = static_cast<int>(std::ceil(left / binHz));
      std::vector<float> w;
      for (int k = k0; k * binHz < right; ++k) {
        const double f = k * binHz;
        w.push_back(static_cast<float>(f < centre ? (f - left) / (centre - left) : (right - f) / (right - centre)));
      }
      first.push_back(k0);
      weights.push_back(std::move(w));
    }
  }
};

const MelBank& melBank() {
  static const MelBank bank;
  return bank;
}

// Band powers of frames every 10 ms over [0, frames), the signal read from
// `shift` on (zeros outside it).
std::vector<std::vector<float>> melPowers(const std::vector<float>& x, long shift, std::size_t frames) {
  const RealFft& fft = melFft();
  const MelBank& bank = melBank();
  static const std::vector<float> window = hann(kMelFrame);
  FftBuffers buf(kMelFft);
  std::vector<std::vector<float>> result;
  for (std::size_t start = 0; start + kMelFrame <= frames; start += kMelHop) {
    for (int i = 0; i < kMelFft; ++i) {
      const long at = static_cast<long>(start) + i + shift;
      const bool inside = i < kMelFrame && at >= 0 && at < static_cast<long>(x.size());
      buf.in[i] = inside ? x[static_cast<std::size_t>(at)] * window[i] : 0.0f;
    }
    fft.run(buf.in, buf.out);
    std::vector<float> bands(kMelBands);
    for (int b = 0; b < kMelBands; ++b) {
      double p = 0;
      for (std::size_t i = 0; i < bank.weights[b].size(); ++i) {
        const fftwf_complex& c = buf.out[bank.first[b] + static_cast<int>(i)];
        p += bank.weights[b][i] * (static_cast<double>(c[0]) * c[0] + static_cast<double>(c[1]) * c[1]);
      }
      bands[b] = static_cast<float>(p);
    }
    result.push_back(std::move(bands));
  }
  return result;
}

void toDb(std::vector<std::vector<float>>& powers, double floorPower) {
  for (auto& frame : powers)
    for (float& p : frame) p = static_cast<float>(10.0 * std::log10(p + floorPower));
}

std::vector<float> mid(const Stereo& s) {
  std::vector<float> m(s.frames());
  for (std::size_t t = 0; t < m.size(); ++t) m[t] = 0.5f * (s.left[t] + s.right[t]);
  return m;
}

double energyOf(const Stereo& s) {
  double e = 0;
  for (std::size_t t = 0; t < s.frames(); ++t)
    e += static_cast<double>(s.left[t]) * s.left[t] + static_cast<double>(s.right[t]) * s.right[t];
  return e;
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double at = q * static_cast<double>(v.size() - 1);
  const auto i = static_cast<std::size_t>(at);
  const double frac = at - static_cast<double>(i);
  return i + 1 < v.size() ? v[i] * (1 - frac) + v[i + 1] * frac : v[i];
}

// Energy of the high-passed mid (second difference) 50 to 5 ms before each
// onset, against 5 ms before to 20 ms after it; median over the onsets.
double preEchoDb(const Stereo& s, const std::vector<double>& onsetsMs, double lagMs) {
  const std::vector<float> m = mid(s);
  std::vector<double> hp(m.size(), 0.0);
  for (std::size_t t = 2; t < m.size(); ++t) hp[t] = static_cast<double>(m[t]) - 2.0 * m[t - 1] + m[t - 2];
  auto energy = [&](long from, long to) {
    double e = 0;
    for (long t = std::max(0L, from); t < std::min<long>(to, static_cast<long>(hp.size())); ++t) e += hp[t] * hp[t];
    return e;
  };
  const long ms = kRate / 1000;
  std::vector<double> ratios;
  for (double onset : onsetsMs) {
    const long at = std::lround((onset + lagMs) * ms);
    const double core = energy(at - 5 * ms, at + 20 * ms);
    if (at < 50 * ms || core <= 1e-12) continue;
    ratios.push_back(10.0 * std::log10(std::max(energy(at - 50 * ms, at - 5 * ms), 1e-30) / core));
  }
  return quantile(ratios, 0.5);
}

}  // namespace

std::vector<float> onsetStrength(const Stereo& s) {
  const std::vector<float> m = mid(s);
  const RealFft& fft = fluxFft();
  static const std::vector<float> window = hann(kFluxFrame);
  FftBuffers buf(kFluxFrame);
  // Frame t is centred on t ms.
  const long frames = static_cast<long>(m.size()) / kFluxHop;
  std::vector<float> strength(static_cast<std::size_t>(frames), 0.0f);
  std::vector<std::vector<float>> recent(kFluxLag + 1, std::vector<float>(kFluxTopBin, 0.0f));
  for (long t = 0; t < frames; ++t) {
    const long start = t * kFluxHop - kFluxFrame / 2;
    for (int i = 0; i < kFluxFrame; ++i) {
      const long at = start + i;
      buf.in[i] = at >= 0 && at < static_cast<long>(m.size()) ? m[static_cast<std::size_t>(at)] * window[i] : 0.0f;
    }
    fft.run(buf.in, buf.out);
    std::vector<float>& now = recent[static_cast<std::size_t>(t % (kFluxLag + 1))];
    const std::vector<float>& before = recent[static_cast<std::size_t>((t + 1) % (kFluxLag + 1))];
    double sum = 0;
    for (int k = 1; k < kFluxTopBin; ++k) {
      const float mag = std::sqrt(buf.out[k][0] * buf.out[k][0] + buf.out[k][1] * buf.out[k][1]);
      const float l = std::log1p(10.0f * mag);
      if (t >= kFluxLag) sum += std::max(0.0f, l - before[k]);
      now[k] = l;
    }
    strength[static_cast<std::size_t>(t)] = static_cast<float>(sum);
  }
  return strength;
}

// Peaks of the strength that are the largest within 20 ms and stand above
// the local mean by a share of the loud onsets' strength, refined between
// milliseconds by a parabola.
std::vector<double> onsetsOf(const std::vector<float>& o) {
  std::vector<double> sorted(o.begin(), o.end());
  const double delta = 0.06 * quantile(sorted, 0.99);
  const long n = static_cast<long>(o.size());
  std::vector<double> prefix(o.size() + 1, 0.0);
  for (long t = 0; t < n; ++t) prefix[t + 1] = prefix[t] + o[t];
  std::vector<double> onsets;
  for (long t = 1; t + 1 < n; ++t) {
    bool largest = true;
    for (long u = std::max(0L, t - 20); u <= std::min(n - 1, t + 20) && largest; ++u)
      largest = o[u] < o[t] || (o[u] == o[t] && u >= t);
    if (!largest) continue;
    const long a = std::max(0L, t - 100), b = std::min(n, t + 51);
    const double mean = (prefix[b] - prefix[a]) / static_cast<double>(b - a);
    if (o[t] < mean + delta) continue;
    const double den = o[t - 1] - 2.0 * o[t] + o[t + 1];
    const double refine = den < 0 ? 0.5 * (o[t - 1] - o[t + 1]) / den : 0.0;
    onsets.push_back(static_cast<double>(t) + refine);
  }
  return onsets;
}

namespace {

// Per note, the index in `found` of its onset, or -1.
std::vector<long> onsetIndicesOfNotes(const std::vector<double>& found, const std::vector<double>& noteOnsets) {
  std::vector<long> indices;
  std::size_t from = 0;
  for (double note : noteOnsets) {
    while (from < found.size() && found[from] < note - 10) ++from;
    const bool has = from < found.size() && found[from] <= note + 80;
    indices.push_back(has ? static_cast<long>(from++) : -1);
  }
  return indices;
}

// The time of the first sample above -140 dB, ms.
double firstSoundMs(const Stereo& s) {
  std::size_t t = 0;
  while (t < s.frames() && std::fabs(s.left[t]) + std::fabs(s.right[t]) < 1e-7f) ++t;
  return static_cast<double>(t) * 1000.0 / kRate;
}

}  // namespace

std::vector<double> onsetsOfNotes(const std::vector<double>& found, const std::vector<double>& noteOnsets) {
  std::vector<double> kept;
  for (long i : onsetIndicesOfNotes(found, noteOnsets))
    if (i >= 0) kept.push_back(found[static_cast<std::size_t>(i)]);
  return kept;
}

OnsetTiming matchOnsets(const std::vector<double>& truth, const std::vector<double>& found) {
  struct Pair {
    double error;
    std::size_t i, j;
  };
  std::vector<Pair> pairs;
  std::size_t from = 0;
  for (std::size_t i = 0; i < truth.size(); ++i) {
    while (from < found.size() && found[from] < truth[i] - kMatchMs) ++from;
    for (std::size_t j = from; j < found.size() && found[j] <= truth[i] + kMatchMs; ++j)
      pairs.push_back({std::fabs(found[j] - truth[i]), i, j});
  }
  std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) { return a.error < b.error; });
  std::vector<bool> usedTruth(truth.size()), usedFound(found.size());
  std::vector<double> errors;
  for (const Pair& p : pairs)
    if (!usedTruth[p.i] && !usedFound[p.j]) {
      usedTruth[p.i] = usedFound[p.j] = true;
      errors.push_back(p.error);
    }
  OnsetTiming t;
  t.medianMs = quantile(errors, 0.5);
  t.p90Ms = quantile(errors, 0.9);
  t.matched = truth.empty() ? 0 : static_cast<double>(errors.size()) / static_cast<double>(truth.size());
  return t;
}

namespace {

// Where a parabola through the peak of `xc` at `best` and its two
// neighbours has its top, in steps from `best` (0 at an edge).
double parabolicOffset(const std::vector<double>& xc, long best) {
  if (best <= 0 || best + 1 >= static_cast<long>(xc.size())) return 0;
  const double den = xc[best - 1] - 2.0 * xc[best] + xc[best + 1];
  return den < 0 ? 0.5 * (xc[best - 1] - xc[best + 1]) / den : 0;
}

}  // namespace

double lagOf(const std::vector<float>& truth, const std::vector<float>& found) {
  constexpr long kFrom = -100, kTo = 300;  // ms
  std::vector<double> xc;
  for (long lag = kFrom; lag <= kTo; ++lag) {
    double sum = 0;
    for (long t = std::max(0L, -lag); t < static_cast<long>(truth.size()) && t + lag < static_cast<long>(found.size()); ++t)
      sum += static_cast<double>(truth[t]) * found[t + lag];
    xc.push_back(sum);
  }
  const auto best = static_cast<long>(std::max_element(xc.begin(), xc.end()) - xc.begin());
  const double refine = parabolicOffset(xc, best);
  return static_cast<double>(best + kFrom) + refine;
}

namespace {

// Each transform bin's power shared between the two semitone bands its
// frequency lies between, by its distance from each.
struct SemitoneBank {
  struct Share {
    int bin, band;
    float weight;
  };
  std::vector<Share> shares;
  SemitoneBank() {
    const double binHz = static_cast<double>(kRate) / kPitchFrame;
    for (int k = 1; k < kPitchFrame / 2; ++k) {
      const double key = 69.0 + 12.0 * std::log2(k * binHz / 440.0);
      if (key < kPitchLowKey - 1 || key >= kPitchHighKey + 1) continue;
      const int below = static_cast<int>(std::floor(key));
      const auto frac = static_cast<float>(key - below);
      if (below >= kPitchLowKey) shares.push_back({k, below - kPitchLowKey, 1.0f - frac});
      if (below + 1 <= kPitchHighKey) shares.push_back({k, below + 1 - kPitchLowKey, frac});
    }
  }
};

const SemitoneBank& semitoneBank() {
  static const SemitoneBank bank;
  return bank;
}

// Correlation of `truth` over [from, to) against `found` moved by `lag`
// frames, both less their means (zero outside them).
double covarianceAt(const std::vector<double>& truth, const std::vector<double>& found, long from, long to, long lag) {
  double sum = 0;
  const long begin = std::max(from, -lag);
  const long end = std::min(to, static_cast<long>(found.size()) - lag);
  for (long t = begin; t < end; ++t) sum += truth[t] * found[t + lag];
  return sum;
}

std::vector<double> lessMean(const std::vector<float>& x) {
  double mean = 0;
  for (float v : x) mean += v;
  mean /= std::max<std::size_t>(1, x.size());
  std::vector<double> y(x.size());
  for (std::size_t t = 0; t < x.size(); ++t) y[t] = x[t] - mean;
  return y;
}

// The best of the lags [fromLag, toLag] frames over the truth's [from, to),
// refined by a parabola, in ms; the width is of the contiguous lags about
// the best whose correlation is within 90 % of its.
LagPeak bestLag(const std::vector<double>& truth, const std::vector<double>& found, long from, long to, long fromLag,
                long toLag) {
  std::vector<double> xc;
  for (long lag = fromLag; lag <= toLag; ++lag) xc.push_back(covarianceAt(truth, found, from, to, lag));
  const auto best = static_cast<long>(std::max_element(xc.begin(), xc.end()) - xc.begin());
  const double refine = parabolicOffset(xc, best);
  // The span within 90 %, its ends placed between frames by straight lines.
  const double level = 0.9 * xc[best];
  auto edge = [&](long step) {
    long i = best;
    while (i + step >= 0 && i + step < static_cast<long>(xc.size()) && xc[i + step] >= level) i += step;
    if (i + step < 0 || i + step >= static_cast<long>(xc.size())) return static_cast<double>(i);
    return i + step * (xc[i] - level) / (xc[i] - xc[i + step]);
  };
  LagPeak peak;
  peak.lagMs = (static_cast<double>(best + fromLag) + refine) * kPitchHopMs;
  peak.widthMs = xc[best] > 0 ? (edge(1) - edge(-1)) * kPitchHopMs : 0;
  return peak;
}

}  // namespace

std::vector<float> pitchChangeStrength(const Stereo& s) {
  const std::vector<float> m = mid(s);
  const RealFft& fft = pitchFft();
  const SemitoneBank& bank = semitoneBank();
  static const std::vector<float> window = hann(kPitchFrame);
  constexpr int kBands = kPitchHighKey - kPitchLowKey + 1;
  FftBuffers buf(kPitchFrame);
  // Band powers of frames centred on (t - kPitchLag) x kPitchHopMs, so that
  // the first frames are compared with the silence before the signal.
  const long frames = static_cast<long>(m.size()) / kPitchHop;
  std::vector<std::vector<float>> power(static_cast<std::size_t>(frames + kPitchLag), std::vector<float>(kBands));
  float loudest = 0;
  for (long t = 0; t < frames + kPitchLag; ++t) {
    const long start = (t - kPitchLag) * kPitchHop - kPitchFrame / 2;
    for (int i = 0; i < kPitchFrame; ++i) {
      const long at = start + i;
      buf.in[i] = at >= 0 && at < static_cast<long>(m.size()) ? m[static_cast<std::size_t>(at)] * window[i] : 0.0f;
    }
    fft.run(buf.in, buf.out);
    std::vector<float>& p = power[static_cast<std::size_t>(t)];
    for (const SemitoneBank::Share& sh : bank.shares) {
      const fftwf_complex& c = buf.out[sh.bin];
      p[sh.band] += sh.weight * (c[0] * c[0] + c[1] * c[1]);
    }
    loudest = std::max(loudest, *std::max_element(p.begin(), p.end()));
  }
  // The rise of each band's power, compressed after it is taken: a rise
  // keeps its place whatever sounded in the band before, where a rise of
  // log power would come early over silence and late over a held note.
  const float scale = loudest * kPitchRiseFloor;
  std::vector<float> strength(static_cast<std::size_t>(frames), 0.0f);
  for (long t = 0; t < frames; ++t) {
    const std::vector<float>& now = power[static_cast<std::size_t>(t + kPitchLag)];
    const std::vector<float>& before = power[static_cast<std::size_t>(t)];
    double sum = 0;
    for (int b = 0; b < kBands; ++b) sum += std::log1p(std::max(0.0f, now[b] - before[b]) / scale);
    strength[static_cast<std::size_t>(t)] = static_cast<float>(sum);
  }
  return strength;
}

LagPeak pitchLagOf(const std::vector<float>& truth, const std::vector<float>& found) {
  constexpr auto kFrom = static_cast<long>(-100 / kPitchHopMs), kTo = static_cast<long>(300 / kPitchHopMs);
  constexpr auto kStart = static_cast<long>(kPitchFromMs / kPitchHopMs);
  return bestLag(lessMean(truth), lessMean(found), kStart, static_cast<long>(truth.size()), kFrom, kTo);
}

std::vector<double> localPitchLagsOf(const std::vector<float>& truth, const std::vector<float>& found, double aroundMs) {
  constexpr auto kWindow = static_cast<long>(2000 / kPitchHopMs), kStep = kWindow / 2;
  constexpr auto kReach = static_cast<long>(60 / kPitchHopMs);
  const std::vector<double> t = lessMean(truth), f = lessMean(found);
  // A window holds a change where the truth rises to a fifth of its loud
  // changes' strength.
  std::vector<double> sorted(truth.begin(), truth.end());
  const double changes = 0.2 * quantile(sorted, 0.99);
  const long around = std::lround(aroundMs / kPitchHopMs);
  std::vector<double> lags;
  for (long from = static_cast<long>(kPitchFromMs / kPitchHopMs); from + kWindow <= static_cast<long>(truth.size());
       from += kStep) {
    if (*std::max_element(truth.begin() + from, truth.begin() + from + kWindow) < changes) continue;
    lags.push_back(bestLag(t, f, from, from + kWindow, around - kReach, around + kReach).lagMs);
  }
  return lags;
}

GroundTruth::GroundTruth(const Stereo& original, const Stereo& truth, double factor,
                         const std::vector<double>& noteOnsets)
    : _factor(factor), _originalEnergy(energyOf(original)), _truth(truth) {
  _mel[0] = melPowers(truth.left, 0, truth.frames());
  _mel[1] = melPowers(truth.right, 0, truth.frames());
  float loudest = 0;
  for (const auto& channel : _mel)
    for (const auto& frame : channel)
      for (float p : frame) loudest = std::max(loudest, p);
  _floorPower = loudest * std::pow(10.0f, -kMelRangeDb / 10);
  for (auto& channel : _mel) toDb(channel, _floorPower);
  _strength = onsetStrength(truth);
  _pitchStrength = pitchChangeStrength(truth);
  _onsets = onsetsOfNotes(onsetsOf(_strength), noteOnsets);
  _notesFound = noteOnsets.empty() ? 0 : static_cast<double>(_onsets.size()) / static_cast<double>(noteOnsets.size());
  const std::vector<double> own = onsetsOf(onsetStrength(original));
  std::vector<double> placed;
  for (double t : own) placed.push_back(t * factor);
  _floor = matchOnsets(_onsets, placed);
  // Retimed: each onset moved by (factor - 1) x its note's start, as the
  // synthesiser moves it, keeping its distance from the note's event.
  std::vector<double> ownNotes;
  for (double t : noteOnsets) ownNotes.push_back(t / factor);
  const std::vector<long> ofNote = onsetIndicesOfNotes(own, ownNotes);
  std::vector<double> retimed;
  for (std::size_t n = 0; n < ofNote.size(); ++n)
    if (ofNote[n] >= 0) retimed.push_back(own[static_cast<std::size_t>(ofNote[n])] + (factor - 1) * ownNotes[n]);
  _retimed = matchOnsets(_onsets, retimed);
  _renderDelayMs = noteOnsets.empty() ? 0 : firstSoundMs(truth) - noteOnsets.front();
  _truthPreEcho = preEchoDb(truth, _onsets, 0.0);
}

double GroundTruth::truthLevelDb() const {
  return 10.0 * std::log10(energyOf(_truth) / _factor / _originalEnergy);
}

Scores GroundTruth::score(const Stereo& stretched) const {
  Scores s;
  const std::vector<float> strength = onsetStrength(stretched);
  s.lagMs = lagOf(_strength, strength);
  const std::vector<float> pitchStrength = pitchChangeStrength(stretched);
  s.pitchLag = pitchLagOf(_pitchStrength, pitchStrength);
  s.localPitchLagsMs = localPitchLagsOf(_pitchStrength, pitchStrength, s.pitchLag.lagMs);
  const long shift = std::lround(s.lagMs * kRate / 1000.0);
  double sum = 0;
  std::size_t count = 0;
  for (int ch = 0; ch < 2; ++ch) {
    auto mel = melPowers(ch == 0 ? stretched.left : stretched.right, shift, _truth.frames());
    toDb(mel, _floorPower);
    for (std::size_t f = 0; f < mel.size(); ++f)
      for (int b = 0; b < kMelBands; ++b) {
        sum += std::fabs(mel[f][b] - _mel[ch][f][b]);
        ++count;
      }
  }
  s.spectralDb = count ? sum / static_cast<double>(count) : 0;
  std::vector<double> found;
  for (double t : onsetsOf(strength)) found.push_back(t - s.lagMs);
  s.onsets = matchOnsets(_onsets, found);
  s.preEchoDb = preEchoDb(stretched, _onsets, s.lagMs);
  s.levelDb = 10.0 * std::log10(energyOf(stretched) / _factor / _originalEnergy);
  return s;
}

}  // namespace zarn_music
