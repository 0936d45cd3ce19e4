#include "TimeStretchHQ.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <new>

#include "KeptModules.h"
#include "PvocState.h"
#include "StretchMath.h"

namespace {

constexpr int kFrameSize = TPvocState::kFrameSize;
constexpr int kHop = TPvocState::kHop;
// No such input frame: no onset in a frame, no end of input yet.
constexpr long long kNoFrame = LLONG_MAX;

// Input beyond this magnitude is no audio: it is clamped so that no sum of
// the transforms can overflow, and non-finite input enters as 0.
constexpr float kMaxInput = 65536.0f;

// Copies input samples, non-finite ones as 0 and huge ones clamped.
void copyFinite(const float* src, float* dst, int count) {
  for (int i = 0; i < count; ++i) {
    const float v = src[i];
    const float a = std::fabs(v);
    // NaN fails every comparison and infinity exceeds FLT_MAX: both give 0.
    dst[i] = a <= FLT_MAX ? (a <= kMaxInput ? v : std::copysign(kMaxInput, v)) : 0.0f;
  }
}

}  // namespace

TTimeStretchHQ::TTimeStretchHQ(int nChannels, int, double factor, const char* dllPath) : m_latency(0) {
  if (!buildState(nChannels, static_cast<float>(factor), dllPath)) releaseState();
  ZARN_CHECK(m_pvoc != NULL);
  m_latency = m_pvoc->placer.Latency();
}

TTimeStretchHQ::~TTimeStretchHQ() { releaseState(); }

// The module comes from the process's kept modules (KeptModules.h): loaded
// on the first stretcher from `path`, kept while it is complete.
bool TTimeStretchHQ::LoadIppFunctions(const char* path) {
  m_hIpp = OpenKeptModule(path, [this](HMODULE module) { return m_ipp.Resolve(module); });
  if (m_hIpp == nullptr) FreeIppLibrary();
  return m_hIpp != nullptr;
}

// Lets go of the module: the table is cleared, and the module itself stays
// loaded for the process (see KeptModules.h).
void TTimeStretchHQ::FreeIppLibrary() {
  m_hIpp = nullptr;
  m_ipp = TIppFunctions{};
}

bool TTimeStretchHQ::buildState(int nChannels, float factor, const char* path) {
  if (static_cast<unsigned>(nChannels) > NMAX_CHANNELS || nChannels <= 0) return false;
  // Factors outside what the renderer uses (0.5 to 2.0) are taken within
  // 1/16 to 4, where the grain placement holds; NaN is refused.
  if (!(factor >= TGrainPlacer::kMinFactor && factor <= TGrainPlacer::kMaxFactor)) return false;
  if (!LoadIppFunctions(path)) return false;
  try {
    m_pvoc = std::make_unique<TPvocState>(m_ipp, nChannels, factor);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The state's buffers go back to the module before the table is cleared.
void TTimeStretchHQ::releaseState() {
  m_pvoc.reset();
  FreeIppLibrary();
}

void TTimeStretchHQ::Reset() { m_pvoc->Reset(); }

double TTimeStretchHQ::GetStretch() {
  ZARN_CHECK(m_pvoc != NULL);
  return m_pvoc->placer.ReducedStretch();
}

int TTimeStretchHQ::GetLatency() { return m_latency; }

void TTimeStretchHQ::SetFactor(double factor) {
  ZARN_CHECK(factor >= TGrainPlacer::kMinFactor && factor <= TGrainPlacer::kMaxFactor);
  TPvocState& s = *m_pvoc;
  s.placer.SetFactor(static_cast<float>(factor), s.inputFrames);
  s.overlapAdd.SetHop(s.placer.Hop());
  m_latency = s.placer.Latency();
}

void TTimeStretchHQ::SetPath(TStretchPath path) {
  m_pvoc->chooser.SetPath(path);
  m_pvoc->chooser.Reset();
}

int64_t TTimeStretchHQ::GetOutputFrameOf(int64_t inputFrame) const {
  return std::llround(m_pvoc->placer.OutputOf(inputFrame));
}

int TTimeStretchHQ::outputCount(int nIn) const {
  const TPvocState& s = *m_pvoc;
  const long long frames = (static_cast<long long>(s.fill) + nIn - (kFrameSize - kHop)) / kHop;
  const long long count = s.placer.OutputCountFor(frames);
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

// Zeros behind the input until the output holds all of it: up to where the
// time line puts the end of the input, to the frame. Then the history is
// cleared.
int TTimeStretchHQ::Flush(TAudioSamples& OutputAudioSamples) {
  TPvocState& s = *m_pvoc;
  int appended = 0;
  if (s.inputFrames > 0) {
    const long long wanted = GetOutputFrameOf(s.inputFrames);
    const long long missing = wanted - s.outputFrames;
    if (missing > 0) {
      // The current frame completes with N - fill zeros; each hop of zeros
      // after it completes one more frame.
      const long long frames = s.placer.FramesToRelease(missing);
      const long long zeros = (kFrameSize - s.fill) + (frames - 1) * kHop;
      TAudioSamples silence(OutputAudioSamples.GetNumOfChannels(), static_cast<int>(zeros));
      silence.SetZero();
      s.inputEnd = s.inputFrames;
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
  const int channels = s.channels;
  const float* src[NMAX_CHANNELS];
  float* dst[NMAX_CHANNELS];
  for (int ch = 0; ch < channels; ++ch) {
    src[ch] = input.GetSamplePtr(ch, 0);
    dst[ch] = output.GetSamplePtr(ch, firstOutputFrame);
  }
  int j = s.fill;
  int m = 0;
  for (int k = 0; k < nIn;) {
    const int run = std::min(nIn - k, kFrameSize - j);
    const float* copied[NMAX_CHANNELS];
    for (int ch = 0; ch < channels; ++ch) {
      copyFinite(src[ch] + k, s.input[ch] + j, run);
      copied[ch] = s.input[ch] + j;
      float peak = 0.0f;
      m_ipp.ippsMaxAbs_32f(s.input[ch] + j, run, &peak);
      s.overlapAdd.NoteInputPeak(peak);
    }
    s.wave.Append(copied, run);
    j += run;
    k += run;
    if (j == kFrameSize) {
      const int produced = s.placer.NextOutputCount();
      const long long onsetFrame = processFrame();
      release(dst, m, produced, onsetFrame);
      m += produced;
      for (int ch = 0; ch < channels; ++ch) m_ipp.ippsMove_32f(s.input[ch] + kHop, s.input[ch], kFrameSize - kHop);
      j = kFrameSize - kHop;
    }
  }
  s.fill = j;
}

// A frame's release: the phase vocoder's, the waveform path's, or both
// mixed while one hands over to the other. Where they meet, the waveform
// path moves to where its input is most like the phase vocoder's output,
// so that the two agree. It never copies an onset or the end of the input:
// the phase vocoder makes those.
void TTimeStretchHQ::release(float* const* dst, int at, int count, long long onsetFrame) {
  TPvocState& s = *m_pvoc;
  double energy = 0;
  for (int ch = 0; ch < s.channels; ++ch) {
    float e = 0;
    m_ipp.ippsDotProd_32f(s.input[ch] + (kFrameSize - kHop), s.input[ch] + (kFrameSize - kHop), kHop, &e);
    energy += e;
  }
  const double lookAhead = s.wave.Available() - inputOf(static_cast<double>(s.outputFrames + at + count));
  const TStretchPathChooser::TShare share =
      s.chooser.Next(onsetFrame != kNoFrame || s.inputEnd != kNoFrame, energy, lookAhead);
  // An offset may begin anywhere in the hop before the quiet one.
  const long long offsetFrame = share.offset ? s.wave.Available() - 2 * kHop : kNoFrame;
  const long long end = std::min({onsetFrame, offsetFrame, s.inputEnd});
  if (share.from <= 0 && share.to <= 0) {
    s.overlapAdd.Release(dst, at, count);
    return;
  }
  const double first = static_cast<double>(s.outputFrames + at);
  const double lineFrom = inputOf(first), lineTo = inputOf(first + count);
  s.overlapAdd.Release(s.pvRelease, 0, count);
  if (share.from >= 1 && share.to >= 1) {
    s.wave.Render(dst, at, count, lineFrom, lineTo, end);
    return;
  }
  if (share.start || share.to < share.from) {
    float* const pattern = s.work.data();
    const int length = std::min(count, kFrameSize);
    m_ipp.ippsCopy_32f(s.pvRelease[0], pattern, length);
    for (int ch = 1; ch < s.channels; ++ch) m_ipp.ippsAdd_32f_I(s.pvRelease[ch], pattern, length);
    s.wave.Align(pattern, length, lineFrom, end, share.start);
  }
  s.wave.Render(s.waveRelease, 0, count, lineFrom, lineTo, end);
  mix(dst, at, count, share);
}

// The two paths' releases mixed, sin and cos of the share: their power is
// kept where they disagree. Where they agree in part, the sum is scaled by
// their correlation so that it keeps the power too: the same sound in phase
// would otherwise rise by 3 dB halfway.
void TTimeStretchHQ::mix(float* const* dst, int at, int count, const TStretchPathChooser::TShare& share) {
  TPvocState& s = *m_pvoc;
  double cross = 0, pvPower = 0, wavePower = 0;
  for (int ch = 0; ch < s.channels; ++ch) {
    float c = 0, p = 0, w = 0;
    m_ipp.ippsDotProd_32f(s.pvRelease[ch], s.waveRelease[ch], count, &c);
    m_ipp.ippsDotProd_32f(s.pvRelease[ch], s.pvRelease[ch], count, &p);
    m_ipp.ippsDotProd_32f(s.waveRelease[ch], s.waveRelease[ch], count, &w);
    cross += c;
    pvPower += p;
    wavePower += w;
  }
  const double norm = std::sqrt(pvPower * wavePower);
  // Opposed sounds would need a boundless rise: at most 3 dB.
  const double agreement = norm > 1e-20 ? std::clamp(cross / norm, -0.5, 1.0) : 0.0;
  const double quarter = 0.5 * zarn_math::kPi;
  for (int i = 0; i < count; ++i) {
    const double angle = quarter * (share.from + (share.to - share.from) * (i + 0.5) / count);
    const double scale = 1.0 / std::sqrt(1.0 + agreement * std::sin(2 * angle));
    const float waveGain = static_cast<float>(scale * std::sin(angle));
    const float pvGain = static_cast<float>(scale * std::cos(angle));
    for (int ch = 0; ch < s.channels; ++ch)
      dst[ch][at + i] = pvGain * s.pvRelease[ch][i] + waveGain * s.waveRelease[ch][i];
  }
  // Within the input's peak (full scale at least), as the phase vocoder's
  // own releases are.
  float peak = 0;
  for (int ch = 0; ch < s.channels; ++ch) {
    float channelPeak = 0;
    m_ipp.ippsMaxAbs_32f(dst[ch] + at, count, &channelPeak);
    peak = std::max(peak, channelPeak);
  }
  const float ceiling = std::max(1.0f, s.overlapAdd.InputPeak());
  if (peak <= ceiling) return;
  // A hair below, so that float rounding of the products stays within it.
  const float gain = ceiling / peak * 0.999999f;
  for (int ch = 0; ch < s.channels; ++ch)
    for (int i = 0; i < count; ++i) dst[ch][at + i] *= gain;
}

// The time line is rising and piecewise linear: from the last answer's
// place, a step along the local slope lands within a segment at once; a
// bisection finds the last input frame at or before the output frame
// should that not settle.
double TTimeStretchHQ::inputOf(double outputFrame) const {
  const TGrainPlacer& placer = m_pvoc->placer;
  double guess = m_lastInputOf;
  for (int step = 0; step < 4; ++step) {
    const long long x = static_cast<long long>(std::floor(guess));
    const double at = placer.OutputOf(x), slope = placer.OutputOf(x + 1) - at;
    guess = static_cast<double>(x) + (outputFrame - at) / slope;
    if (guess >= static_cast<double>(x) && guess < static_cast<double>(x + 1)) return m_lastInputOf = guess;
  }
  long long low = -(1LL << 40), high = 1LL << 40;
  while (high - low > 1) {
    const long long mid = low + (high - low) / 2;
    if (placer.OutputOf(mid) <= outputFrame)
      low = mid;
    else
      high = mid;
  }
  const double at = placer.OutputOf(low);
  return m_lastInputOf = static_cast<double>(low) + (outputFrame - at) / (placer.OutputOf(low + 1) - at);
}

// One complete frame: its spectra, its grain's place (an onset resets the
// phases, anything else locks them), the grain of every channel added. The
// input frame where an onset in its newest hop begins, or kNoFrame.
long long TTimeStretchHQ::processFrame() {
  TPvocState& s = *m_pvoc;
  analyse();
  const float* newestHop[NMAX_CHANNELS];
  for (int ch = 0; ch < s.channels; ++ch) newestHop[ch] = s.input[ch] + (kFrameSize - kHop);
  // The frame holds kFrameSize - kHop samples before its newest hop, more
  // than the detector looks back for an onset's start.
  static_assert(kFrameSize - kHop > TOnsetDetector::kLookBack, "an onset's start lies within the frame");
  int onsetAt = 0;
  const bool onset = s.onsets.Detect(newestHop, s.channels, onsetAt);
  const TGrainPlacer::TGrain grain = s.placer.Place(onset, onsetAt + (kFrameSize - kHop));
  if (grain.phaseReset)
    s.locker.Reset();
  else
    s.locker.Lock(s.spectrum, s.previous, s.channels, grain.spacing);
  synthesise(grain);
  s.overlapAdd.AddWindows(s.input, grain.offset);
  for (int ch = 0; ch < s.channels; ++ch) std::swap(s.spectrum[ch], s.previous[ch]);
  return onset ? s.wave.Available() - kHop + onsetAt : kNoFrame;
}

void TTimeStretchHQ::analyse() {
  TPvocState& s = *m_pvoc;
  for (int ch = 0; ch < s.channels; ++ch) {
    m_ipp.ippsMul_32f(s.input[ch], s.anaWindow.data(), s.work.data(), kFrameSize);
    m_ipp.ippsFFTFwd_RToCCS_32f(s.work.data(), s.spectrum[ch], s.fft.spec(), nullptr);
  }
}

// Each channel's spectrum turned by the shared rotation, back to time,
// windowed and added at the grain's place.
void TTimeStretchHQ::synthesise(const TGrainPlacer::TGrain& grain) {
  TPvocState& s = *m_pvoc;
  const int bins = kFrameSize / 2 + 1;
  const float* const rotation = s.locker.Rotation();
  float* const y = s.work.data();
  for (int ch = 0; ch < s.channels; ++ch) {
    m_ipp.ippsMul_32fc(reinterpret_cast<const Ipp32fc*>(s.spectrum[ch]), reinterpret_cast<const Ipp32fc*>(rotation),
                       reinterpret_cast<Ipp32fc*>(y), bins);
    m_ipp.ippsFFTInv_CCSToR_32f(y, s.grain.data(), s.fft.spec(), nullptr);
    s.overlapAdd.AddGrain(ch, s.grain.data(), s.synthWindow.data(), grain.offset);
  }
}

std::unique_ptr<TAudioTransform> CreateTimeStretchHQ(int nChannels, int sampleRate, double factor,
                                                     const char* dllPath) {
  try {
    return std::make_unique<TTimeStretchHQ>(nChannels, sampleRate, factor, dllPath);
  } catch (const std::exception&) {
    return nullptr;
  }
}
