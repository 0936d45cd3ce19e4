#include "TimeStretchHQ.h"

#include <algorithm>
#include <cmath>
#include <cfloat>
#include <new>

#include "PvocState.h"

namespace {

constexpr std::uint32_t kFrameSize = 2048;
constexpr std::uint32_t kAnaHop = 512;
constexpr int kOverlap = 4;
constexpr std::uint32_t kInitialFill = kFrameSize - kAnaHop;

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInvTwoPi = 0.15915494309189535;

// Input beyond this magnitude is no audio: it is clamped so that no sum of
// the transforms can overflow, and non-finite input enters as 0.
constexpr float kMaxInput = 65536.0f;
// An onset: a hop whose high-pass energy is this many times the mean of the
// hops before it, and above a floor of about -80 dB per sample.
constexpr double kOnsetRatio = 10.0;
constexpr double kOnsetFloor = 1e-8 * kAnaHop;
// Peaks below this share of the frame's strongest bin carry no phase of
// their own; they join the nearest stronger peak's region.
constexpr float kPeakFloor = 1e-10f;
// A sum of grains weaker than their mean power by more than kAgreement (as
// amplitude) is raised, by at most kMaxLevelRise.
constexpr double kAgreement = 1.02;
constexpr double kMaxLevelRise = 2.0;
// A block limited to the input's peak lets go by this factor per block.
constexpr double kLimitRelease = 1.05;
constexpr double kQuietEnergy = 1e-10;
constexpr double kLevelMemory = 0.6;

// sin and cos of a phase within [-pi, pi] to float precision: quadrant
// reduction (pi/2 in two parts) and the series to r^9 and r^8 on
// |r| <= pi/4. Selects, no branches: the loop over the peaks vectorises.
inline void sinCosF(float x, float& s, float& c) {
  // Adding and taking away 1.5 x 2^23 rounds to the nearest integer inline.
  const float q = (x * 0.63661977f + 12582912.0f) - 12582912.0f;
  const float r = (x - q * 1.5707963705062866f) + q * 4.371139e-8f;
  const float r2 = r * r;
  const float sr = r * (1.0f + r2 * (-1.0f / 6 + r2 * (1.0f / 120 + r2 * (-1.0f / 5040 + r2 * (1.0f / 362880)))));
  const float cr = 1.0f + r2 * (-0.5f + r2 * (1.0f / 24 + r2 * (-1.0f / 720 + r2 * (1.0f / 40320))));
  const int m = static_cast<int>(q) & 3;
  const float sb = (m & 1) ? cr : sr;
  const float cb = (m & 1) ? sr : cr;
  s = (m & 2) ? -sb : sb;
  c = ((m + 1) & 2) ? -cb : cb;
}

// x reduced to [-pi, pi] without an integer conversion, which a huge or
// non-finite x would make undefined.
inline double wrapPhase(double x) {
  // Adding and taking away 1.5 x 2^52 rounds to the nearest integer in
  // double arithmetic, inline, for any |x| below 2^51 turns; beyond that
  // (no phase here comes near) the result is merely inexact.
  constexpr double kRound = 6755399441055744.0;
  const double turns = (x * kInvTwoPi + kRound) - kRound;
  return x - kTwoPi * turns;
}

int orderOf(std::uint32_t length) {
  int order = 0;
  while ((1u << order) < length) ++order;
  return order;
}

// One frame's output count: floor(hop) or one more, so that the carried
// fraction stays within [0, 1]. The count for a whole call and the counts of
// the frames it feeds come from this one function, hence always agree.
int frameOutputCount(double hop, double& fraction) {
  const double h = hop + fraction;
  double g = std::floor(hop);
  while (h - g > 1) g += 1;
  fraction = h - g;
  return static_cast<int>(g);
}

// Copies input samples, non-finite ones as 0 and huge ones clamped;
// returns the largest magnitude copied.
float copyFinite(const float* src, float* dst, int count) {
  float peak = 0.0f;
  for (int i = 0; i < count; ++i) {
    const float v = src[i];
    const float a = std::fabs(v);
    // NaN fails every comparison and infinity exceeds FLT_MAX: both give 0.
    const float kept = a <= FLT_MAX ? (a <= kMaxInput ? v : std::copysign(kMaxInput, v)) : 0.0f;
    dst[i] = kept;
    peak = std::max(peak, std::fabs(kept));
  }
  return peak;
}

}  // namespace

TTimeStretchHQ::TTimeStretchHQ(int nChannels, int sampleRate, double factor, const char* dllPath)
    : m_latency(0), m_factor(factor) {
  if (!buildState(nChannels, sampleRate, static_cast<float>(factor), 1.0f, dllPath)) releaseState();
  ZARN_CHECK(m_pvoc != NULL);
  m_latency = m_pvoc->latency;
}

TTimeStretchHQ::~TTimeStretchHQ() { releaseState(); }

bool TTimeStretchHQ::LoadIppFunctions(const char* path) {
  if (path == nullptr) return false;
  m_hIpp = LoadLibraryA(path);
  if (m_hIpp == nullptr) return false;
  bool complete = true;
  auto lookUp = [&](auto& entry, const char* name) {
    // Through void(*)(): the one function type a cast may pass unremarked.
    entry = reinterpret_cast<std::remove_reference_t<decltype(entry)>>(
        reinterpret_cast<void (*)()>(GetProcAddress(m_hIpp, name)));
    complete = complete && entry != nullptr;
  };
  lookUp(ippsFFTFwd_RToCCS_32f, "ippsFFTFwd_RToCCS_32f");
  lookUp(ippsFFTInv_CCSToR_32f, "ippsFFTInv_CCSToR_32f");
  lookUp(ippsFFTInitAlloc_R_32f, "ippsFFTInitAlloc_R_32f");
  lookUp(ippsFFTFree_R_32f, "ippsFFTFree_R_32f");
  lookUp(ippsMagnitude_32fc, "ippsMagnitude_32fc");
  lookUp(ippsPhase_32fc, "ippsPhase_32fc");
  lookUp(ippsMul_32f, "ippsMul_32f");
  lookUp(ippsMul_32f_I, "ippsMul_32f_I");
  lookUp(ippsMalloc_32f, "ippsMalloc_32f");
  lookUp(ippsFree, "ippsFree");
  lookUp(ippsMove_32f, "ippsMove_32f");
  lookUp(ippsCopy_32f, "ippsCopy_32f");
  lookUp(ippsAdd_32f_I, "ippsAdd_32f_I");
  lookUp(ippsZero_32f, "ippsZero_32f");
  if (!complete) FreeIppLibrary();
  return complete;
}

void TTimeStretchHQ::FreeIppLibrary() {
  if (m_hIpp != nullptr) FreeLibrary(m_hIpp);
  m_hIpp = nullptr;
  ippsMagnitude_32fc = nullptr;
  ippsPhase_32fc = nullptr;
  ippsFFTFwd_RToCCS_32f = nullptr;
  ippsFFTInv_CCSToR_32f = nullptr;
  ippsFFTInitAlloc_R_32f = nullptr;
  ippsFFTFree_R_32f = nullptr;
  ippsMul_32f = nullptr;
  ippsMul_32f_I = nullptr;
  ippsMalloc_32f = nullptr;
  ippsFree = nullptr;
  ippsMove_32f = nullptr;
  ippsCopy_32f = nullptr;
  ippsAdd_32f_I = nullptr;
  ippsZero_32f = nullptr;
}

bool TTimeStretchHQ::buildState(int nChannels, int sampleRate, float factor, float frequencyFactor,
                                const char* path) {
  if (static_cast<unsigned>(nChannels) > NMAX_CHANNELS || nChannels <= 0) return false;
  // Factors outside what the renderer uses (0.5 to 2.0) are taken within
  // 1/16 to 4, where the grain placement below holds; NaN is refused.
  if (!(factor >= 0.0625f && factor <= 4.0f)) return false;
  if (!LoadIppFunctions(path)) return false;
  m_pvoc.reset(new (std::nothrow) TPvocState{});
  if (!m_pvoc) return false;
  TPvocState& s = *m_pvoc;

  float e = factor;
  std::uint32_t p = 1;
  float b = frequencyFactor;
  while (e > 1.0f) {
    e *= 0.5f;
    p *= 2;
    b *= 2.0f;
  }
  s.frameSize = kFrameSize;
  s.synthFrameSize = kFrameSize;
  s.anaHop = kAnaHop;
  s.synthHop = kAnaHop * p;
  s.overlap = kOverlap;
  s.channels = static_cast<std::uint32_t>(nChannels);
  s.sampleRate = static_cast<std::uint32_t>(sampleRate);
  s.fill = kInitialFill;
  s.reducedStretch = e;
  s.binRatio = b;
  s.ampScale = 1.0f / kFrameSize;

  // Grain placement. A grain of frame k sits at output S_k + offset, S_k
  // being the output frames emitted before it. Steady sound: input frame i
  // at a grain's centre lands at factor x i + latency when the offset is
  // restOffset. An onset at place m of a frame lands there when the offset
  // is (factor - 1) m - factor x fill + latency: the latency is the least
  // that keeps that offset >= 0 for every m in the frame.
  const double n = kFrameSize;
  const double fill = kInitialFill;
  s.hop = s.synthHop * static_cast<double>(e);
  s.factor = s.hop / kAnaHop;
  const double f = s.factor;
  s.latency = static_cast<int>(std::lround(f * fill + std::max(0.0, (1.0 - f) * n)));
  s.restOffset = static_cast<int>(std::lround(s.latency - n / 2 - f * (fill - n / 2)));
  s.maxOffset = static_cast<int>(std::ceil(s.latency - f * fill + std::max(0.0, (f - 1.0) * n))) + 2;
  s.olaLength = (s.maxOffset + static_cast<int>(kFrameSize) + static_cast<int>(std::ceil(s.hop)) + 2 + 15) & ~15;
  // A Hann^2 grain adds 3N/8 to the window sum; at a hop h the sum averages
  // 3N / (8h). A quarter of that is the least divided by.
  s.windowFloor = 0.25 * 0.375 * n / s.hop;
  // Hann^4 adds 35N/128 to the sum of fourth powers.
  s.fourthFloor = 0.25 * (35.0 / 128.0) * n / s.hop;

  if (ippsFFTInitAlloc_R_32f(&s.anaFft, orderOf(s.frameSize), IPP_FFT_NODIV_BY_ANY, ippAlgHintNone) != ippStsNoErr ||
      ippsFFTInitAlloc_R_32f(&s.synthFft, orderOf(s.synthFrameSize), IPP_FFT_NODIV_BY_ANY, ippAlgHintNone) != ippStsNoErr)
    return false;
  if (!allocateBuffers()) return false;
  try {
    s.peaks.resize(kFrameSize / 2 + 2);
  } catch (const std::bad_alloc&) {
    return false;
  }

  for (std::uint32_t i = 0; i < s.frameSize; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * i / s.frameSize);
    s.anaWindow[i] = static_cast<float>(w);
    s.synthWindow[i] = static_cast<float>(w / n);
    s.windowSquare[i] = static_cast<float>(w * w);
    s.windowFourth[i] = static_cast<float>(w * w * w * w);
  }
  Reset();
  return true;
}

bool TTimeStretchHQ::allocateBuffers() {
  TPvocState& s = *m_pvoc;
  const int n = static_cast<int>(s.frameSize);
  bool complete = true;
  auto take = [&](Ipp32f*& buffer, int length) {
    buffer = ippsMalloc_32f(length);
    complete = complete && buffer != nullptr;
  };
  take(s.anaWindow, n);
  take(s.synthWindow, n);
  take(s.windowSquare, n);
  take(s.windowFourth, n);
  for (std::uint32_t ch = 0; ch < s.channels; ++ch) {
    take(s.inBuf[ch], n);
    take(s.spectrum[ch], n + 2);
    take(s.prevSpectrum[ch], n + 2);
    take(s.olaBuf[ch], s.olaLength);
  }
  take(s.windowSum, s.olaLength);
  take(s.squareSum, s.olaLength);
  take(s.fourthSum, s.olaLength);
  take(s.rotation, n + 2);
  take(s.power, n / 2 + 1);
  take(s.work, n + 2);
  take(s.grain, n);
  take(s.peakCross, n + 2);
  take(s.peakPhase, n / 2 + 1);
  take(s.gain, s.olaLength);
  return complete;
}

// Also undoes a partly built state: every step checks what is present.
void TTimeStretchHQ::releaseState() {
  if (m_pvoc) {
    TPvocState& s = *m_pvoc;
    if (s.anaFft != nullptr) ippsFFTFree_R_32f(s.anaFft);
    if (s.synthFft != nullptr) ippsFFTFree_R_32f(s.synthFft);
    auto release = [&](Ipp32f*& buffer) {
      if (buffer != nullptr) ippsFree(buffer);
      buffer = nullptr;
    };
    release(s.anaWindow);
    release(s.synthWindow);
    release(s.windowSquare);
    release(s.windowFourth);
    for (std::uint32_t ch = 0; ch < s.channels; ++ch) {
      release(s.inBuf[ch]);
      release(s.spectrum[ch]);
      release(s.prevSpectrum[ch]);
      release(s.olaBuf[ch]);
    }
    release(s.windowSum);
    release(s.squareSum);
    release(s.fourthSum);
    release(s.rotation);
    release(s.power);
    release(s.work);
    release(s.grain);
    release(s.peakCross);
    release(s.peakPhase);
    release(s.gain);
    m_pvoc.reset();
  }
  FreeIppLibrary();
}

// The synthesis phases start from the analysis phases: every bin's rotation
// is 1.
void TTimeStretchHQ::Reset() {
  TPvocState& s = *m_pvoc;
  const int n = static_cast<int>(s.frameSize);
  for (std::uint32_t ch = 0; ch < s.channels; ++ch) {
    ippsZero_32f(s.inBuf[ch], n);
    ippsZero_32f(s.spectrum[ch], n + 2);
    ippsZero_32f(s.prevSpectrum[ch], n + 2);
    ippsZero_32f(s.olaBuf[ch], s.olaLength);
  }
  ippsZero_32f(s.windowSum, s.olaLength);
  ippsZero_32f(s.squareSum, s.olaLength);
  ippsZero_32f(s.fourthSum, s.olaLength);
  s.levelGain = 1.0;
  s.mixedEnergy = 0;
  s.expectedEnergy = 0;
  s.limit = 1.0;
  s.inputPeak = 0.0f;
  for (int k = 0; k <= n / 2; ++k) {
    s.rotation[2 * k] = 1.0f;
    s.rotation[2 * k + 1] = 0.0f;
  }
  std::fill(std::begin(s.outFrac), std::end(s.outFrac), 0.0);
  s.prevOffset = s.restOffset;
  s.prevProduced = static_cast<int>(std::lround(s.hop));
  s.transientFrames = 0;
  s.transientAt = 0;
  s.transientTarget = 0;
  std::fill(std::begin(s.hopEnergy), std::end(s.hopEnergy), 0.0);
  s.inputFrames = 0;
  s.outputFrames = 0;
}

double TTimeStretchHQ::GetStretch() {
  ZARN_CHECK(m_pvoc != NULL);
  return m_pvoc->reducedStretch;
}

int TTimeStretchHQ::GetLatency() { return m_latency; }

int TTimeStretchHQ::outputCount(int nIn) const {
  const TPvocState& s = *m_pvoc;
  const long long frames = (static_cast<long long>(s.fill) + nIn - (s.frameSize - s.anaHop)) / s.anaHop;
  double fraction = s.outFrac[0];
  long long count = 0;
  for (long long k = 0; k < frames; ++k) count += frameOutputCount(s.hop, fraction);
  return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}

int TTimeStretchHQ::Process(TAudioSamples& InputAudioSamples, TAudioSamples& OutputAudioSamples) {
  ZARN_CHECK(InputAudioSamples.GetNumOfChannels() == OutputAudioSamples.GetNumOfChannels());
  ZARN_CHECK(&InputAudioSamples != &OutputAudioSamples);
  // Containers with another channel count would leave channels half fed or
  // output frames unwritten; refuse them before anything changes.
  ZARN_CHECK(InputAudioSamples.GetNumOfChannels() == static_cast<int>(m_pvoc->channels));
  const int nIn = InputAudioSamples.GetNumOfFrames();
  const int count = outputCount(nIn);
  const int old = OutputAudioSamples.GetNumOfFrames();
  const long long wanted = static_cast<long long>(old) + count;
  ZARN_CHECK(wanted < INT_MAX / OutputAudioSamples.GetNumOfChannels());
  OutputAudioSamples.SetNumOfFrames(static_cast<int>(wanted));
  feed(InputAudioSamples, OutputAudioSamples, nIn, old);
  InputAudioSamples.SetNumOfFrames(0);
  m_pvoc->inputFrames += nIn;
  m_pvoc->outputFrames += count;
  return count;
}

// Zeros behind the input until the output holds all of it: factor x input
// plus the latency, to the frame. Then the history is cleared.
int TTimeStretchHQ::Flush(TAudioSamples& OutputAudioSamples) {
  TPvocState& s = *m_pvoc;
  int appended = 0;
  if (s.inputFrames > 0) {
    const long long wanted = std::llround(s.factor * static_cast<double>(s.inputFrames)) + s.latency;
    const long long missing = wanted - s.outputFrames;
    if (missing > 0) {
      // The current frame completes with N - fill zeros; each hop of zeros
      // after it completes one more frame.
      const long long frames = static_cast<long long>(std::ceil(static_cast<double>(missing) / s.hop));
      const long long zeros = (s.frameSize - s.fill) + (frames - 1) * s.anaHop;
      TAudioSamples silence(OutputAudioSamples.GetNumOfChannels(), static_cast<int>(zeros));
      silence.SetZero();
      appended = Process(silence, OutputAudioSamples);
      const long long excess = std::min<long long>(s.outputFrames - wanted, appended);
      if (excess > 0) {
        OutputAudioSamples.SetNumOfFrames(OutputAudioSamples.GetNumOfFrames() - static_cast<int>(excess));
        appended -= static_cast<int>(excess);
      }
    }
  }
  Reset();
  return appended;
}

void TTimeStretchHQ::feed(TAudioSamples& input, TAudioSamples& output, int nIn, int firstOutputFrame) {
  TPvocState& s = *m_pvoc;
  const int n = static_cast<int>(s.frameSize);
  const int ha = static_cast<int>(s.anaHop);
  const int channels = static_cast<int>(s.channels);
  const float* src[NMAX_CHANNELS];
  float* dst[NMAX_CHANNELS];
  for (int ch = 0; ch < channels; ++ch) {
    src[ch] = input.GetSamplePtr(ch, 0);
    dst[ch] = output.GetSamplePtr(ch, firstOutputFrame);
  }
  int j = static_cast<int>(s.fill);
  int m = 0;
  for (int k = 0; k < nIn;) {
    const int run = std::min(nIn - k, n - j);
    for (int ch = 0; ch < channels; ++ch) s.inputPeak = std::max(s.inputPeak, copyFinite(src[ch] + k, s.inBuf[ch] + j, run));
    j += run;
    k += run;
    if (j == n) {
      const double fractionBefore = s.outFrac[0];
      const int produced = frameOutputCount(s.hop, s.outFrac[0]);
      processFrame(produced, fractionBefore);
      emit(dst, m, produced);
      m += produced;
      for (int ch = 0; ch < channels; ++ch) ippsMove_32f(s.inBuf[ch] + ha, s.inBuf[ch], n - ha);
      j = n - ha;
    }
  }
  for (int ch = 1; ch < channels; ++ch) s.outFrac[ch] = s.outFrac[0];
  s.fill = static_cast<std::uint32_t>(j);
}

// Hands out the next `produced` frames of every channel and moves the
// accumulators on. Each frame is divided by the window sum of the grains that
// made it: the level of sound whose grains agree (a partial, an onset).
// Where they agree only in part (noise) their sum is weaker than each of
// them; the block is then raised to the grains' own mean power, which is
// their summed squares over the summed fourth powers of the window.
void TTimeStretchHQ::emit(float* const* dst, int at, int produced) {
  TPvocState& s = *m_pvoc;
  if (produced <= 0) return;
  const int keep = s.olaLength - produced;
  float* const gain = s.gain;
  const float* const sum = s.windowSum;
  const float floor = static_cast<float>(s.windowFloor);
  const float fourthFloor = static_cast<float>(s.fourthFloor);
  for (int i = 0; i < produced; ++i) gain[i] = 1.0f / std::max(sum[i], floor);
  double mixed = 0, expected = 0;
  for (std::uint32_t ch = 0; ch < s.channels; ++ch) {
    const float* const ola = s.olaBuf[ch];
    float e = 0;
    for (int i = 0; i < produced; ++i) e += (ola[i] * gain[i]) * (ola[i] * gain[i]);
    mixed += e;
  }
  {
    const float* const squares = s.squareSum;
    const float* const fourth = s.fourthSum;
    float e = 0;
    for (int i = 0; i < produced; ++i) e += squares[i] / std::max(fourth[i], fourthFloor);
    expected += e;
  }
  // Grains that agree to within 2 % keep the plain division, so that a
  // full-scale tone stays within full scale; the rise is at most 6 dB.
  // The estimates run over a few blocks. Below about -100 dB the sums are
  // rounding noise: nothing is raised then.
  s.mixedEnergy = kLevelMemory * s.mixedEnergy + mixed;
  s.expectedEnergy = kLevelMemory * s.expectedEnergy + expected;
  double target = 1.0;
  if (expected > kQuietEnergy * produced && s.mixedEnergy > 0)
    target = std::min(std::sqrt(s.expectedEnergy / s.mixedEnergy), kMaxLevelRise);
  // Grains that agree to within 2 % are left alone: the estimate's own
  // wobble would otherwise modulate a steady tone.
  if (target < kAgreement) target = 1.0;
  // Rises glide over the block; falls take 64 frames, so that an onset
  // after noise is not raised.
  const double start = s.levelGain;
  const int glide = target > start ? produced : std::min(produced, 64);
  const double step = (target - start) / glide;
  for (int i = 0; i < produced; ++i) gain[i] *= static_cast<float>(i < glide ? start + step * (i + 1) : target);
  s.levelGain = target;
  // Grains cut off mid-sound may overshoot: no block goes beyond the
  // input's peak (full scale at least), and the limit lets go over a few
  // blocks.
  float peak = 0;
  for (std::uint32_t ch = 0; ch < s.channels; ++ch) {
    const float* const ola = s.olaBuf[ch];
    for (int i = 0; i < produced; ++i) peak = std::max(peak, std::fabs(ola[i] * gain[i]));
  }
  const double ceiling = std::max(1.0f, s.inputPeak);
  s.limit = std::min(1.0, s.limit * kLimitRelease);
  // A hair below the ceiling, so that float rounding of the products stays
  // within it.
  if (peak * s.limit > ceiling) s.limit = ceiling / peak * 0.999999;
  if (s.limit < 1.0)
    for (int i = 0; i < produced; ++i) gain[i] *= static_cast<float>(s.limit);
  for (std::uint32_t ch = 0; ch < s.channels; ++ch) {
    float* const ola = s.olaBuf[ch];
    float* const out = dst[ch] + at;
    for (int i = 0; i < produced; ++i) out[i] = ola[i] * gain[i];
    ippsMove_32f(ola + produced, ola, keep);
    ippsZero_32f(ola + keep, produced);
  }
  for (Ipp32f* accumulator : {s.windowSum, s.squareSum, s.fourthSum}) {
    ippsMove_32f(accumulator + produced, accumulator, keep);
    ippsZero_32f(accumulator + keep, produced);
  }
}

// The high-pass energy of the newest hop against the hops before it; on an
// onset, where in the frame it is.
bool TTimeStretchHQ::detectOnset(double& place) {
  TPvocState& s = *m_pvoc;
  const int n = static_cast<int>(s.frameSize);
  const int ha = static_cast<int>(s.anaHop);
  // Per sample, the channels' summed squared difference, in `work`.
  float* const e = s.work;
  for (int i = 0; i < ha; ++i) e[i] = 0.0f;
  for (std::uint32_t ch = 0; ch < s.channels; ++ch) {
    const float* const x = s.inBuf[ch] + (n - ha);
    for (int i = 0; i < ha; ++i) {
      const float d = x[i] - x[i - 1];
      e[i] += d * d;
    }
  }
  double energy = 0;
  float peak = -1.0f;
  int peakAt = 0;
  for (int i = 0; i < ha; ++i) {
    energy += e[i];
    const bool above = e[i] > peak;
    peak = above ? e[i] : peak;
    peakAt = above ? i : peakAt;
  }
  peakAt += n - ha;
  const double before = (s.hopEnergy[0] + s.hopEnergy[1] + s.hopEnergy[2]) / 3;
  s.hopEnergy[2] = s.hopEnergy[1];
  s.hopEnergy[1] = s.hopEnergy[0];
  s.hopEnergy[0] = energy;
  place = peakAt;
  return energy > kOnsetFloor && energy > kOnsetRatio * before;
}

// Identity phase locking: each spectral peak's synthesis phase advances by
// its measured frequency over the grain's hop, and every bin of the peak's
// region turns with it, so a partial's bins keep their relation. One
// rotation per bin serves all channels.
void TTimeStretchHQ::lockPhases(int grainHop) {
  TPvocState& s = *m_pvoc;
  const int n = static_cast<int>(s.frameSize);
  const int bins = n / 2 + 1;
  const int channels = static_cast<int>(s.channels);
  float* const power = s.power;
  for (int k = 0; k < bins; ++k) power[k] = 0.0f;
  for (int ch = 0; ch < channels; ++ch) {
    const float* const x = s.spectrum[ch];
    for (int k = 0; k < bins; ++k) power[k] += x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];
  }
  float strongest = 0.0f;
  for (int k = 0; k < bins; ++k) strongest = std::max(strongest, power[k]);
  const float threshold = std::max(strongest * kPeakFloor, FLT_MIN);

  // Peaks: bins above both neighbours on each side (bins 0, 1 and the top
  // two never are). Flags first, then a branch-free gather: noise makes
  // every branch here a coin toss.
  int* const peaks = s.peaks.data();
  float* const flags = s.peakPhase;
  flags[0] = flags[1] = flags[bins - 2] = flags[bins - 1] = 0.0f;
  for (int k = 2; k + 2 < bins; ++k) {
    const float v = power[k];
    const bool peak = (v > threshold) & (v > power[k - 1]) & (v >= power[k + 1]) & (v > power[k - 2]) &
                      (v >= power[k + 2]);
    flags[k] = peak ? 1.0f : 0.0f;
  }
  int count = 0;
  for (int k = 0; k < bins; ++k) {
    peaks[count] = k;
    count += flags[k] != 0.0f;
  }
  if (count == 0) return;

  // Each peak's phase change over the hop: the angle of the channels'
  // summed X conj(Xprev), each channel weighted by its level, whatever the
  // phase relation between the channels.
  float* const cross = s.peakCross;
  for (int i = 0; i < count; ++i) {
    const int k = peaks[i];
    float re = 0, im = 0;
    for (int ch = 0; ch < channels; ++ch) {
      const float* const x = s.spectrum[ch];
      const float* const y = s.prevSpectrum[ch];
      re += x[2 * k] * y[2 * k] + x[2 * k + 1] * y[2 * k + 1];
      im += x[2 * k + 1] * y[2 * k] - x[2 * k] * y[2 * k + 1];
    }
    cross[2 * i] = re;
    cross[2 * i + 1] = im;
  }
  ippsPhase_32fc(reinterpret_cast<const Ipp32fc*>(cross), s.peakPhase, count);

  // A peak's phase advance over one analysis hop is its bin's centre
  // advance plus the measured deviation; over the grain's hop it is that
  // times hop / Ha, and the rotation of its region changes by the
  // difference. The new rotations go to `work`: the old ones are read from
  // `rotation` until every peak has its new one.
  const double binAdvance = kTwoPi * s.anaHop / n;
  const double stretch = static_cast<double>(grainHop) / s.anaHop - 1.0;
  float* const turn = s.peakPhase;
  for (int i = 0; i < count; ++i) {
    const double centre = binAdvance * peaks[i];
    const double advance = centre + wrapPhase(turn[i] - centre);
    turn[i] = static_cast<float>(wrapPhase(advance * stretch));
  }
  float* const cosine = cross;
  float* const sine = cross + count;
  for (int i = 0; i < count; ++i) sinCosF(turn[i], sine[i], cosine[i]);
  float* const rotation = s.rotation;
  float* const turned = s.work;
  for (int i = 0; i < count; ++i) {
    const int k = peaks[i];
    const float c = cosine[i], sn = sine[i];
    const float re = rotation[2 * k] * c - rotation[2 * k + 1] * sn;
    const float im = rotation[2 * k] * sn + rotation[2 * k + 1] * c;
    // A product of unit rotations stays within rounding of unit length; one
    // Newton step for 1 / |r| keeps it there without a root or a division.
    const float g = 1.5f - 0.5f * (re * re + im * im);
    turned[2 * i] = re * g;
    turned[2 * i + 1] = im * g;
  }

  // Regions: each peak's reaches to the weakest bin between it and the next;
  // its bins turn with the peak.
  int lo = 0;
  for (int i = 0; i < count; ++i) {
    const int p = peaks[i];
    int hi = bins - 1;
    if (i + 1 < count) {
      hi = p;
      float weakest = power[p];
      for (int k = p + 1; k < peaks[i + 1]; ++k) {
        const bool weaker = power[k] < weakest;
        weakest = weaker ? power[k] : weakest;
        hi = weaker ? k : hi;
      }
    }
    const float re = turned[2 * i], im = turned[2 * i + 1];
    for (int k = lo; k <= hi; ++k) {
      rotation[2 * k] = re;
      rotation[2 * k + 1] = im;
    }
    lo = hi + 1;
  }
  // Bins 0 and N/2 are real in a real signal's spectrum.
  rotation[0] = 1.0f;
  rotation[1] = 0.0f;
  rotation[2 * (bins - 1)] = 1.0f;
  rotation[2 * (bins - 1) + 1] = 0.0f;
}

void TTimeStretchHQ::processFrame(int produced, double fractionBefore) {
  TPvocState& s = *m_pvoc;
  const int n = static_cast<int>(s.frameSize);
  const int bins = n / 2 + 1;
  const int channels = static_cast<int>(s.channels);

  for (int ch = 0; ch < channels; ++ch) {
    ippsMul_32f(s.inBuf[ch], s.anaWindow, s.work, n);
    ippsFFTFwd_RToCCS_32f(s.work, s.spectrum[ch], s.anaFft, nullptr);
  }

  // An onset restarts the alignment: the frames that hold it are placed so
  // that it lands at factor x its input frame + latency, each a plain copy
  // of its input (phase reset), a hop of Ha apart around it.
  double place = 0;
  if (detectOnset(place)) {
    s.transientFrames = s.overlap;
    s.transientAt = place;
    s.transientTarget = s.factor * (place - static_cast<double>(kInitialFill)) + s.latency + fractionBefore;
  }
  int offset;
  const bool reset = s.transientFrames > 0;
  if (reset) {
    const double wanted = std::clamp(s.transientTarget - s.transientAt, 0.0, static_cast<double>(s.maxOffset));
    offset = static_cast<int>(std::lround(wanted));
    --s.transientFrames;
  } else {
    // Back to the steady place by at most a quarter of the hop per frame.
    const int step = std::max(1, s.prevProduced / 4);
    offset = s.prevOffset + std::clamp(s.restOffset - s.prevOffset, -step, step);
  }
  offset = std::clamp(offset, 0, s.maxOffset);
  const int grainHop = s.prevProduced + offset - s.prevOffset;

  if (reset) {
    for (int k = 0; k < bins; ++k) {
      s.rotation[2 * k] = 1.0f;
      s.rotation[2 * k + 1] = 0.0f;
    }
  } else {
    lockPhases(grainHop);
  }

  const float* const rotation = s.rotation;
  float* const y = s.work;
  for (int ch = 0; ch < channels; ++ch) {
    const float* const x = s.spectrum[ch];
    for (int k = 0; k < bins; ++k) {
      const float re = x[2 * k], im = x[2 * k + 1];
      const float cr = rotation[2 * k], ci = rotation[2 * k + 1];
      y[2 * k] = re * cr - im * ci;
      y[2 * k + 1] = re * ci + im * cr;
    }
    ippsFFTInv_CCSToR_32f(y, s.grain, s.synthFft, nullptr);
    ippsMul_32f_I(s.synthWindow, s.grain, n);
    ippsAdd_32f_I(s.grain, s.olaBuf[ch] + offset, n);
  }
  ippsAdd_32f_I(s.windowSquare, s.windowSum + offset, n);
  ippsAdd_32f_I(s.windowFourth, s.fourthSum + offset, n);
  // What the grain would bring as a plain copy of its frame: its power
  // where it lands, whatever the rotation has spread.
  float* const squares = s.squareSum + offset;
  const float* const fourth = s.windowFourth;
  for (int ch = 0; ch < channels; ++ch) {
    const float* const x = s.inBuf[ch];
    for (int i = 0; i < n; ++i) squares[i] += fourth[i] * x[i] * x[i];
  }

  for (int ch = 0; ch < channels; ++ch) std::swap(s.spectrum[ch], s.prevSpectrum[ch]);
  s.transientTarget -= produced;
  s.transientAt -= s.anaHop;
  s.prevOffset = offset;
  s.prevProduced = produced;
}

std::unique_ptr<TAudioTransform> CreateTimeStretchHQ(int nChannels, int sampleRate, double factor,
                                                     const char* dllPath) {
  try {
    return std::make_unique<TTimeStretchHQ>(nChannels, sampleRate, factor, dllPath);
  } catch (const std::exception&) {
    return nullptr;
  }
}
