// The rate change bridge: when a stretcher is built, where the
// signal-processing module is looked for, what each sample yields and how the
// stretcher's delay is kept. Every step of a stretch is guarded: the library
// throws on a failed precondition, and nothing may leave Receive.
#include "RateBridge.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include "TimeStretchHQ.h"
#include "va_module_paths.h"

namespace {

constexpr const char* kForeignStretcher =
    "stretch: the stretcher was built for another format; the sample plays unstretched";

SampleType pcmType(WORD bits, bool extensible) {
  switch (bits) {
    case 8: return STUInt8;
    case 16: return STInt16;
    case 20: return extensible ? STInt20 : STUninitialized;
    case 24: return STInt24;
    case 32: return STInt32;
    default: return STUninitialized;
  }
}

SampleType floatType(WORD bits) {
  switch (bits) {
    case 32: return STFloat32;
    case 64: return STFloat64;
    default: return STUninitialized;
  }
}

// Bytes one sample of the type takes in the interleaved data.
unsigned containerBytes(SampleType type) {
  switch (type) {
    case STUInt8: return 1;
    case STInt16: return 2;
    case STInt20:
    case STInt24: return 3;
    case STInt32:
    case STFloat32: return 4;
    case STFloat64: return 8;
    default: return 0;
  }
}

const WAVEFORMATEX* waveFormat(const AM_MEDIA_TYPE* mediaType) {
  if (!mediaType || !mediaType->pbFormat || mediaType->cbFormat < sizeof(WAVEFORMATEX)) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(mediaType->pbFormat);
}

bool isFloat(SampleType type) { return type == STFloat32 || type == STFloat64; }

// The value at `index` of interleaved float audio is a NaN or an infinity.
// The bytes need not be aligned for the type.
bool nonFiniteAt(const BYTE* data, std::size_t index, SampleType type) {
  if (type == STFloat32) {
    float value;
    std::memcpy(&value, data + index * sizeof value, sizeof value);
    return !std::isfinite(value);
  }
  double value;
  std::memcpy(&value, data + index * sizeof value, sizeof value);
  return !std::isfinite(value);
}

// Float audio for the ring with 0 in place of every NaN or infinity: the
// device would play them as they stand. The sample's own bytes belong to the
// upstream, so a copy in `scratch` is made when one is found (and only then:
// clean audio goes on from where it is); bytes already in `scratch` are
// mended in place.
const BYTE* finiteForRing(const BYTE* data, std::size_t bytes, SampleType type, std::vector<BYTE>& scratch) {
  if (!isFloat(type)) return data;
  const std::size_t width = type == STFloat32 ? sizeof(float) : sizeof(double);
  const std::size_t count = bytes / width;
  std::size_t first = 0;
  while (first < count && !nonFiniteAt(data, first, type)) ++first;
  if (first == count) return data;
  if (data != scratch.data()) scratch.assign(data, data + bytes);
  BYTE* out = scratch.data();
  for (std::size_t i = first; i < count; ++i)
    if (nonFiniteAt(out, i, type)) std::memset(out + i * width, 0, width);
  return out;
}

// One NaN or infinity in the stretcher's input would spread through its
// transforms into every later output: the frames from `from` on enter it
// with 0 in their place.
void zeroNonFinite(TAudioSamples& samples, int from) {
  const int frames = samples.GetNumOfFrames();
  if (from >= frames) return;
  for (int c = 0; c < samples.GetNumOfChannels(); ++c) {
    float* values = samples.GetSamplePtr(c, from);
    for (int n = 0; n < frames - from; ++n)
      if (!std::isfinite(values[n])) values[n] = 0.0f;
  }
}

// The frames from `from` on fade out over `frames` with a raised cosine and
// are silent after it.
void fadeOutFrom(TAudioSamples& samples, int from, long long frames) {
  const int total = samples.GetNumOfFrames();
  if (from >= total) return;
  for (int c = 0; c < samples.GetNumOfChannels(); ++c) {
    float* values = samples.GetSamplePtr(c, from);
    for (int n = 0; n < total - from; ++n) {
      const double gain =
          n < frames ? 0.5 + 0.5 * std::cos(3.14159265358979323846 * (n + 0.5) / static_cast<double>(frames)) : 0.0;
      values[n] = static_cast<float>(values[n] * gain);
    }
  }
}

}  // namespace

SampleType sampleTypeOf(const BYTE* format, ULONG length) {
  if (!format || length < sizeof(WAVEFORMATEX)) return STUninitialized;
  WAVEFORMATEX wf;
  std::memcpy(&wf, format, sizeof wf);
  SampleType type = STUninitialized;
  if (wf.wFormatTag == WAVE_FORMAT_PCM) {
    type = pcmType(wf.wBitsPerSample, false);
  } else if (wf.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    type = floatType(wf.wBitsPerSample);
  } else if (wf.wFormatTag == WAVE_FORMAT_EXTENSIBLE && length >= sizeof(WAVEFORMATEXTENSIBLE)) {
    WAVEFORMATEXTENSIBLE x;
    std::memcpy(&x, format, sizeof x);
    if (x.SubFormat == KSDATAFORMAT_SUBTYPE_PCM) type = pcmType(x.Samples.wValidBitsPerSample, true);
    else if (x.SubFormat == KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) type = floatType(x.Samples.wValidBitsPerSample);
  }
  // The stretcher reads and writes samples side by side: a container wider
  // than the valid bits (24 in 32) or a block alignment that is not the
  // channels' samples would be read as other audio or past the sample's end.
  const unsigned bytes = containerBytes(type);
  if (type == STUninitialized || wf.nChannels == 0 || wf.wBitsPerSample != bytes * 8 ||
      wf.nBlockAlign != wf.nChannels * bytes)
    return STUninitialized;
  return type;
}

bool getModuleDir(std::string& folder) {
  const HMODULE module = GetModuleHandleA(va::platform::rendererModuleName());
  if (!module) return false;
  char path[1024];
  const DWORD length = GetModuleFileNameA(module, path, sizeof path);
  if (length == 0 || length >= sizeof path) return false;
  const std::string_view full(path, length);
  const auto end = full.find_last_of(va::platform::pathSeparators());
  folder.assign(end == std::string_view::npos ? std::string_view() : full.substr(0, end + 1));
  return true;
}

std::vector<std::string> signalModulePathsIn(const std::string& folder) {
  return {folder + va::platform::signalModuleName(),
          folder + va::platform::libraryFolderBesideModule() + va::platform::signalModuleName()};
}

std::vector<std::string> rendererSignalModulePaths() {
  std::string folder;
  if (!getModuleDir(folder)) return {};
  return signalModulePathsIn(folder);
}

std::unique_ptr<TAudioTransform> RateBridge::timeStretchHQ(int channels, int sampleRate, double factor,
                                                           const std::string& path) {
  std::unique_ptr<TAudioTransform> made = CreateTimeStretchHQ(channels, sampleRate, factor, path.c_str());
  if (!dynamic_cast<TTimeStretchHQ*>(made.get())) return nullptr;
  return made;
}

RateBridge::RateBridge(std::ostream& log, ModulePaths modulePaths, StretcherFactory factory)
    : _log(log), _modulePaths(std::move(modulePaths)), _factory(std::move(factory)) {}

void RateBridge::setFormat(const AM_MEDIA_TYPE& mediaType) {
  if (FAILED(_format.Set(mediaType))) _format.InitMediaType();
}

HRESULT RateBridge::setRate(double rate) {
  _rate = rate == 0.0 ? 1.0 : rate;
  return initStretch();
}

HRESULT RateBridge::initStretch() {
  _stretch.reset();
  _stretchIn.reset();
  _stretchOut.reset();
  _stretchDelay = 0;
  _stretchPreroll = 0;
  _inputFrames = 0;
  _outputFrames = 0;

  if (_rate == 1.0 || !playsRate(_rate)) return S_OK;
  const WAVEFORMATEX* wf = waveFormat(&_format);
  if (!wf) return S_OK;

  for (const std::string& path : _modulePaths()) {
    _log << "Trying to load ValoIPP from: " << path << std::endl;
    _stretch = _factory(wf->nChannels, static_cast<int>(wf->nSamplesPerSec), 1.0 / _rate, path);
    if (_stretch) break;
  }
  if (!_stretch) return S_OK;

  try {
    _stretchIn = std::make_unique<TAudioSamples>(wf->nChannels, 0);
    _stretchOut = std::make_unique<TAudioSamples>(wf->nChannels, 0);
  } catch (const std::exception&) {
    _stretch.reset();
    _stretchIn.reset();
    _stretchOut.reset();
    return S_OK;
  }
  _stretchPreroll = std::max(0, _stretch->GetLatency());
  if (FAILED(_stretchType.Set(_format))) _stretchType.InitMediaType();
  return S_OK;
}

bool RateBridge::stretcherFits() const { return stretcherRuns() && _stretchType == _format; }

RateBridge::Output RateBridge::stretch(IMediaSample* sample, LONGLONG bytesPerSec) {
  Output out{nullptr, sample->GetActualDataLength(), _stretchDelay};
  if (out.length <= 0) {
    out.length = 0;
    return out;
  }
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || !data) return out;

  const WAVEFORMATEX* wf = waveFormat(&_format);
  const SampleType type = sampleTypeOf(_format.pbFormat, _format.cbFormat);
  auto unstretched = [&] {
    out.data = finiteForRing(data, static_cast<std::size_t>(out.length), type, _stretchBuffer);
    return out;
  };
  if (!stretcherRuns() || !wf || bytesPerSec <= 0) return unstretched();
  if (type == STUninitialized) {
    out.data = data;
    return out;
  }
  // A stretcher built for another format would read the sample as other
  // audio, and past its end: the sample then plays as it came.
  if (!(_stretchType == _format) || _stretchIn->GetNumOfChannels() != wf->nChannels) {
    _log << kForeignStretcher << std::endl;
    return unstretched();
  }
  const LONG blockAlign = wf->nBlockAlign;

  _log << "stretch1: " << _stretchDelay << ' ' << out.length << std::endl;
  _stretchDelay += static_cast<REFERENCE_TIME>(static_cast<double>(out.length) / _rate /
                                                   static_cast<double>(bytesPerSec) * 10000000.0 +
                                               0.5);
  _log << "stretch2: " << _stretchDelay << std::endl;

  int frames = 0;
  if (!process(data, out.length / blockAlign, type, frames)) return unstretched();
  out.length = static_cast<LONG>(static_cast<LONGLONG>(frames) * blockAlign);
  if (frames > 0) _stretchDelay += (static_cast<LONGLONG>(out.length) * -10000000LL) / bytesPerSec;
  _log << "stretch: outsamples=" << frames << " delay= " << _stretchDelay << std::endl;
  out.stretched = true;
  if (frames > 0) out.data = finiteForRing(_stretchBuffer.data(), _stretchBuffer.size(), type, _stretchBuffer);
  return out;
}

bool RateBridge::process(const BYTE* data, LONG inFrames, SampleType type, int& frames) {
  const auto channels = static_cast<int>(reinterpret_cast<const WAVEFORMATEX*>(_format.pbFormat)->nChannels);
  const std::size_t blockAlign = reinterpret_cast<const WAVEFORMATEX*>(_format.pbFormat)->nBlockAlign;
  try {
    const int held = _stretchIn->GetNumOfFrames();
    _stretchIn->AppendInterleaved(inFrames, data, type);
    if (isFloat(type)) zeroNonFinite(*_stretchIn, held);
    const int given = _stretchIn->GetNumOfFrames();
    _outputFrames += _stretch->Process(*_stretchIn, *_stretchOut);
    _inputFrames += given;
    if (_stretchPreroll > 0) {
      const int dropped = std::min(_stretchPreroll, _stretchOut->GetNumOfFrames());
      _stretchOut->RemoveFrames(dropped);
      _stretchPreroll -= dropped;
    }
    frames = _stretchOut->GetNumOfFrames();
    // Extraction writes the output container's channels into a buffer sized
    // for the format's.
    if (_stretchOut->GetNumOfChannels() != channels) {
      _log << kForeignStretcher << std::endl;
      _stretchOut->RemoveFrames(frames);
      return false;
    }
    _stretchBuffer.resize(static_cast<std::size_t>(frames) * blockAlign);
    if (frames > 0) _stretchOut->ExtractInterleaved(_stretchBuffer.data(), type, frames);
  } catch (const std::exception& e) {
    // Any step may throw (the library's checks, allocation). This sample
    // plays unstretched; the stretcher stays.
    _log << "exception: " << e.what() << std::endl;
    _stretchIn->RemoveFrames(_stretchIn->GetNumOfFrames());
    _stretchOut->RemoveFrames(_stretchOut->GetNumOfFrames());
    return false;
  }
  return true;
}

RateBridge::Output RateBridge::stretchTail() {
  Output out;
  // Only a stretcher built for the format: its frames are that format's
  // blocks.
  const WAVEFORMATEX* wf = waveFormat(&_format);
  if (!stretcherFits() || !wf) return out;
  const SampleType type = sampleTypeOf(_format.pbFormat, _format.cbFormat);
  if (type == STUninitialized) return out;
  int frames = 0;
  try {
    _stretchIn->RemoveFrames(_stretchIn->GetNumOfFrames());
    // Silence pushed through brings out what the stretcher holds, up to the
    // place of the last input frame and on through the decay of the grains
    // around it, which fades out there: the tail ends as the input did, not
    // cut in mid-wave. Output frames are counted since the stretcher was
    // built, the dropped latency included; the container holds them from
    // `first` on.
    const long long inputEnd = std::llround(static_cast<double>(_inputFrames) / _rate) + _stretch->GetLatency();
    const long long decay = std::max<long long>(1, static_cast<long long>(wf->nSamplesPerSec) * kTailDecayMs / 1000);
    const long long wanted = _inputFrames > 0 ? inputEnd + decay : 0;
    const int before = _stretchOut->GetNumOfFrames();
    const long long first = _outputFrames;
    TAudioSamples silence(_stretchOut->GetNumOfChannels(), kTailBlock);
    for (int block = 0; _outputFrames < wanted && block < kTailBlocks; ++block) {
      silence.SetNumOfFrames(kTailBlock);
      silence.SetZero();
      _outputFrames += _stretch->Process(silence, *_stretchOut);
    }
    // Frames past the decay are silence: dropped.
    const long long made = _stretchOut->GetNumOfFrames() - before;
    _stretchOut->SetNumOfFrames(before + static_cast<int>(std::clamp<long long>(wanted - first, 0, made)));
    fadeOutFrom(*_stretchOut, before + static_cast<int>(std::clamp<long long>(inputEnd - first, 0, made)), decay);
    if (_stretchPreroll > 0) _stretchOut->RemoveFrames(std::min(_stretchPreroll, _stretchOut->GetNumOfFrames()));
    frames = _stretchOut->GetNumOfFrames();
    _stretchBuffer.resize(static_cast<std::size_t>(frames) * wf->nBlockAlign);
    if (frames > 0) _stretchOut->ExtractInterleaved(_stretchBuffer.data(), type, frames);
  } catch (const std::exception& e) {
    _log << "exception: " << e.what() << std::endl;
    _stretchOut->RemoveFrames(_stretchOut->GetNumOfFrames());
    frames = 0;
  }
  // The stretcher is as new: audio after this starts afresh.
  _stretch->Reset();
  _inputFrames = 0;
  _outputFrames = 0;
  _stretchPreroll = std::max(0, _stretch->GetLatency());
  _stretchDelay = 0;
  _log << "stretch tail: outsamples=" << frames << std::endl;
  out.data = _stretchBuffer.data();
  out.length = static_cast<LONG>(static_cast<LONGLONG>(frames) * wf->nBlockAlign);
  return out;
}
