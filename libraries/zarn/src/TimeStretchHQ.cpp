#include "TimeStretchHQ.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "PvocState.h"

namespace {

constexpr std::uint32_t kFrameSize = 2048;
constexpr std::uint32_t kAnaHop = 512;
constexpr int kOverlap = 4;
constexpr std::uint32_t kInitialFill = kFrameSize - kAnaHop;

constexpr float kTwoPiF = 6.2831855f;
constexpr float kPiF = 3.1415927f;
constexpr double kInvPi = 0.3183098861837907;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kInvTwoPi = 0.15915494309189535;

// sin and cos of a phase within two turns of zero, to double rounding of a
// float: quadrant reduction and the series to r^10 on |r| <= pi/4. Plain
// arithmetic lets the resynthesis loop vectorise.
inline void sinCos(double x, double& s, double& c) {
  const int q = static_cast<int>(x * 0.6366197723675814 + std::copysign(0.5, x));
  const double r = x - q * 1.5707963267948966;
  const double r2 = r * r;
  const double sr = r * (1 + r2 * (-1.0 / 6 + r2 * (1.0 / 120 + r2 * (-1.0 / 5040 + r2 * (1.0 / 362880 - r2 / 39916800)))));
  const double cr = 1 + r2 * (-0.5 + r2 * (1.0 / 24 + r2 * (-1.0 / 720 + r2 * (1.0 / 40320 - r2 / 3628800))));
  const int m = q & 3;
  const double sb = (m & 1) ? cr : sr;
  const double cb = (m & 1) ? sr : cr;
  s = (m & 2) ? -sb : sb;
  c = ((m + 1) & 2) ? -cb : cb;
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

}  // namespace

TTimeStretchHQ::TTimeStretchHQ(int nChannels, int sampleRate, double factor, const char* dllPath)
    : m_latency(0), m_factor(factor) {
  if (!buildState(nChannels, sampleRate, static_cast<float>(factor), 1.0f, dllPath)) releaseState();
  ZARN_CHECK(m_pvoc != NULL);
  m_latency = static_cast<int>(m_pvoc->frameSize - m_pvoc->anaHop);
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
  if (static_cast<unsigned>(nChannels) > NMAX_CHANNELS) return false;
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
  s.synthFrameSize = kFrameSize * p;
  s.anaHop = kAnaHop;
  s.synthHop = kAnaHop * p;
  s.overlap = kOverlap;
  s.channels = static_cast<std::uint32_t>(nChannels);
  s.sampleRate = static_cast<std::uint32_t>(sampleRate);
  s.fill = kInitialFill;
  s.reducedStretch = e;
  s.binRatio = b;

  if (ippsFFTInitAlloc_R_32f(&s.anaFft, orderOf(s.frameSize), IPP_FFT_NODIV_BY_ANY, ippAlgHintNone) != ippStsNoErr ||
      ippsFFTInitAlloc_R_32f(&s.synthFft, orderOf(s.synthFrameSize), IPP_FFT_NODIV_BY_ANY, ippAlgHintNone) != ippStsNoErr)
    return false;
  if (!allocateBuffers()) return false;

  auto hann = [](Ipp32f* w, std::uint32_t length) {
    for (std::uint32_t i = 0; i < length; ++i)
      w[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * 3.141592653589793 * i / length));
  };
  hann(s.anaWindow, s.frameSize);
  hann(s.synthWindow, s.synthFrameSize);
  s.ampScale = static_cast<float>(e * 0x1p-11);
  Reset();
  return true;
}

bool TTimeStretchHQ::allocateBuffers() {
  TPvocState& s = *m_pvoc;
  const int n = static_cast<int>(s.frameSize);
  const int ns = static_cast<int>(s.synthFrameSize);
  bool complete = true;
  auto take = [&](Ipp32f*& buffer, int length) {
    buffer = ippsMalloc_32f(length);
    complete = complete && buffer != nullptr;
  };
  take(s.anaWindow, n);
  take(s.synthWindow, ns);
  for (std::uint32_t ch = 0; ch < s.channels; ++ch) {
    take(s.inBuf[ch], n);
    take(s.prevPhase[ch], n);
    take(s.synthPhase[ch], ns);
    take(s.olaBuf[ch], 2 * ns);
  }
  take(s.work, ns);
  take(s.spectrum, 2 * ns);
  take(s.magnitude, n);
  take(s.phase, n);
  take(s.synthMag, ns);
  take(s.synthInc, ns);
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
    for (std::uint32_t ch = 0; ch < s.channels; ++ch) {
      release(s.inBuf[ch]);
      release(s.prevPhase[ch]);
      release(s.synthPhase[ch]);
      release(s.olaBuf[ch]);
    }
    release(s.work);
    release(s.spectrum);
    release(s.magnitude);
    release(s.phase);
    release(s.synthMag);
    release(s.synthInc);
    m_pvoc.reset();
  }
  FreeIppLibrary();
}

void TTimeStretchHQ::Reset() {
  TPvocState& s = *m_pvoc;
  for (std::uint32_t ch = 0; ch < s.channels; ++ch) {
    ippsZero_32f(s.inBuf[ch], static_cast<int>(s.frameSize));
    ippsZero_32f(s.prevPhase[ch], static_cast<int>(s.frameSize));
    ippsZero_32f(s.synthPhase[ch], static_cast<int>(s.synthFrameSize));
    ippsZero_32f(s.olaBuf[ch], static_cast<int>(2 * s.synthFrameSize));
  }
  std::fill(std::begin(s.outFrac), std::end(s.outFrac), 0.0);
}

double TTimeStretchHQ::GetStretch() {
  ZARN_CHECK(m_pvoc != NULL);
  return m_pvoc->reducedStretch;
}

int TTimeStretchHQ::GetLatency() { return m_latency; }

int TTimeStretchHQ::outputCount(int nIn) const {
  const TPvocState& s = *m_pvoc;
  const long long frames = (static_cast<long long>(s.fill) + nIn - (s.frameSize - s.anaHop)) / s.anaHop;
  const double hop = s.synthHop * static_cast<double>(s.reducedStretch);
  double fraction = s.outFrac[0];
  long long count = 0;
  for (long long k = 0; k < frames; ++k) count += frameOutputCount(hop, fraction);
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
  OutputAudioSamples.SetNumOfFrames(wanted > INT_MAX ? INT_MAX : static_cast<int>(wanted));
  feed(InputAudioSamples, OutputAudioSamples, nIn, old);
  InputAudioSamples.SetNumOfFrames(0);
  return count;
}

void TTimeStretchHQ::feed(TAudioSamples& input, TAudioSamples& output, int nIn, int firstOutputFrame) {
  TPvocState& s = *m_pvoc;
  const int n = static_cast<int>(s.frameSize);
  const int ns = static_cast<int>(s.synthFrameSize);
  const int ha = static_cast<int>(s.anaHop);
  const double hop = s.synthHop * static_cast<double>(s.reducedStretch);
  int j = static_cast<int>(s.fill);
  for (std::uint32_t ch = 0; ch < s.channels; ++ch) {
    const float* src = input.GetSamplePtr(static_cast<int>(ch), 0);
    float* dst = output.GetSamplePtr(static_cast<int>(ch), firstOutputFrame);
    Ipp32f* in = s.inBuf[ch];
    Ipp32f* ola = s.olaBuf[ch];
    j = static_cast<int>(s.fill);
    int m = 0;
    for (int k = 0; k < nIn;) {
      const int run = std::min(nIn - k, n - j);
      ippsCopy_32f(src + k, in + j, run);
      j += run;
      k += run;
      if (j == n) {
        const int produced = frameOutputCount(hop, s.outFrac[ch]);
        processFrame(static_cast<int>(ch), produced);
        if (produced > 0) ippsCopy_32f(ola, dst + m, produced);
        m += produced;
        if (produced > 0) ippsMove_32f(ola + produced, ola, ns);
        ippsMove_32f(in + ha, in, n - ha);
        j = n - ha;
      }
    }
  }
  s.fill = static_cast<std::uint32_t>(j);
}

void TTimeStretchHQ::processFrame(int ch, int produced) {
  TPvocState& s = *m_pvoc;
  const int n = static_cast<int>(s.frameSize);
  const int ns = static_cast<int>(s.synthFrameSize);
  const int bins = n / 2 + 1;
  const int synthBins = ns / 2 + 1;
  const double e = s.reducedStretch;
  const double beta = s.binRatio;
  const float l = static_cast<float>(kTwoPiF * static_cast<double>(s.anaHop) / n);
  const float o = static_cast<float>((kTwoPiF / static_cast<double>(s.overlap)) * (e - 1.0));

  ippsMul_32f(s.inBuf[ch], s.anaWindow, s.work, n);
  ippsFFTFwd_RToCCS_32f(s.work, s.spectrum, s.anaFft, nullptr);
  ippsMagnitude_32fc(reinterpret_cast<const Ipp32fc*>(s.spectrum), s.magnitude, bins);
  ippsPhase_32fc(reinterpret_cast<const Ipp32fc*>(s.spectrum), s.phase, bins);

  // Each bin's deviation from its centre frequency, as phase per analysis
  // hop. |delta| stays below 2 pi + (N/2) l, so q fits an int. Locals, not
  // members, so that the compiler sees no aliasing and vectorises.
  float* const phase = s.phase;
  float* const prev = s.prevPhase[ch];
  for (int i = 0; i < bins; ++i) {
    const double delta = static_cast<double>(phase[i]) - prev[i] - i * static_cast<double>(l);
    prev[i] = phase[i];
    int q = static_cast<int>(delta * kInvPi);
    q += (q & 1) ? (q > 0 ? 1 : -1) : 0;
    phase[i] = static_cast<float>(delta - q * static_cast<double>(kPiF));
  }

  float* const synthMag = s.synthMag;
  float* const synthInc = s.synthInc;
  const float* const magnitude = s.magnitude;
  ippsZero_32f(synthMag, ns);
  ippsZero_32f(synthInc, ns);
  for (int j = 0; j < bins; ++j) {
    const int k = static_cast<int>(j * beta);
    if (k <= ns / 2) {
      synthMag[k] += magnitude[j];
      synthInc[k] = static_cast<float>(phase[j] * e * beta);
    }
  }

  float* const synthPhase = s.synthPhase[ch];
  float* const spectrum = s.spectrum;
  const double ampScale = s.ampScale;
  for (int k = 0; k < synthBins; ++k) {
    double theta = k * static_cast<double>(o) + synthInc[k] + k * static_cast<double>(l) + synthPhase[k];
    // Kept within a turn of zero: an ever-growing float phase would lose its
    // fraction within seconds at high bins and smear the output.
    theta -= kTwoPi * static_cast<double>(static_cast<int>(theta * kInvTwoPi));
    const float stored = static_cast<float>(theta);
    synthPhase[k] = stored;
    const double amplitude = static_cast<double>(synthMag[k]) * ampScale;
    double sine, cosine;
    sinCos(stored, sine, cosine);
    spectrum[2 * k] = static_cast<float>(amplitude * cosine);
    spectrum[2 * k + 1] = static_cast<float>(amplitude * sine);
  }
  ippsZero_32f(s.spectrum + ns + 2, ns - 2);
  ippsFFTInv_CCSToR_32f(s.spectrum, s.work, s.synthFft, nullptr);
  ippsMul_32f_I(s.synthWindow, s.work, ns);

  Ipp32f* ola = s.olaBuf[ch];
  if (ns - produced > 0) ippsAdd_32f_I(s.work, ola, ns - produced);
  if (produced > 0) ippsCopy_32f(s.work + (ns - produced), ola + (ns - produced), produced);
}

std::unique_ptr<TAudioTransform> CreateTimeStretchHQ(int nChannels, int sampleRate, double factor,
                                                     const char* dllPath) {
  try {
    return std::make_unique<TTimeStretchHQ>(nChannels, sampleRate, factor, dllPath);
  } catch (const std::exception&) {
    return nullptr;
  }
}
