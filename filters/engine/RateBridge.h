// The rate change bridge: audio at a rate other than 1.0 goes through the
// phase-vocoder stretcher with factor 1 / rate, so that it plays faster or
// slower at the same pitch. The bridge owns the playback rate, the format of
// the audio it is handed, the stretcher built for both, its two sample
// containers and its output, and keeps the stretcher's delay; it is handed
// its log and the places to look for the signal-processing module.
//
// The rate is kept here alone: a stretcher runs only for the rate it was
// built for, so a change of rate rebuilds it (initStretch) or, on a
// stretcher that takes a new factor while it runs, hands the factor over.
//
// Thread contract: one thread at a time; the renderer calls it with its
// _filterLock held (Run, NewSegment, Receive).
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform.h"

#include "AudioSamples.h"
#include "AudioTransform.h"
#include "MediaType.h"
#include "PlayRates.h"

class RateBridge {
 public:
  // The rates the renderer plays; samples of a segment outside them are not
  // played, and no stretcher is built for them.
  static bool playsRate(double rate) { return va::playsRate(rate); }

  // The paths of the signal-processing module to try, in order.
  using ModulePaths = std::function<std::vector<std::string>()>;
  // A stretcher for the channels, sample rate and stretch factor with the
  // module at the path; null when it cannot be built.
  using StretcherFactory =
      std::function<std::unique_ptr<TAudioTransform>(int channels, int sampleRate, double factor, const std::string& path)>;
  // The library's high-quality stretcher.
  static std::unique_ptr<TAudioTransform> timeStretchHQ(int channels, int sampleRate, double factor,
                                                         const std::string& path);

  RateBridge(std::ostream& log, ModulePaths modulePaths, StretcherFactory factory = timeStretchHQ);
  RateBridge(const RateBridge&) = delete;
  RateBridge& operator=(const RateBridge&) = delete;

  // The format of the audio handed to stretch: the connection's. It takes
  // effect for the next sample; a stretcher built for another format is not
  // used on it.
  void setFormat(const AM_MEDIA_TYPE& mediaType);
  // The playback rate, from each new segment, with a stretcher for it (as
  // initStretch builds); a rate of 0 is taken as 1.0.
  HRESULT setRate(double rate);
  double rate() const { return _rate; }

  // Drops the stretcher and its delay, then builds one for the rate and the
  // format: none at rate 1.0 or outside the rates played, for a format block
  // shorter than a WAVEFORMATEX, or when the module is found nowhere.
  HRESULT initStretch();
  // Whether a stretcher runs that was built for the rate and the format.
  bool stretcherFits() const;

  // What a sample yields: the bytes to write and their count, and how much
  // earlier than the sample's own time stamp they begin (the stretcher's
  // delay before this sample: its first output belongs to earlier input).
  // `stretched` tells that the bytes came out of the stretcher: they may be
  // up to twice the sample.
  struct Output {
    const BYTE* data = nullptr;
    LONG length = 0;
    REFERENCE_TIME shift = 0;
    bool stretched = false;
  };
  // The sample's own buffer when nothing is stretched (unless it is float
  // audio that holds a NaN or an infinity: the ring then gets a copy with 0
  // in their place), no data when nothing is to be written. `bytesPerSec` is
  // the ring's byte rate, the scale of the delay: Receive makes the ring for
  // a format carried in band before a sample of it is stretched. The data
  // stay valid until the next stretch.
  Output stretch(IMediaSample* sample, LONGLONG bytesPerSec);

  // What the stretcher still holds at the end of the stream, in the format:
  // nothing without a stretcher built for the format and rate. The stretcher
  // is left as new.
  Output stretchTail();
  // The tail goes on this long after the last input frame's place: the
  // grains around that frame decay there, faded out.
  static constexpr long long kTailDecayMs = 10;

  // Held back by the stretcher, in output time.
  REFERENCE_TIME stretchDelay() const { return _stretchDelay; }
  bool stretcherRuns() const { return _stretch && _stretchIn && _stretchOut; }
  int stretcherChannels() const { return _stretchIn ? _stretchIn->GetNumOfChannels() : 0; }

 private:
  // `inFrames` frames of `data` through the stretcher into _stretchBuffer,
  // `frames` of them coming out; false when the sample is to play as it came
  // (the stretcher threw, or its output is not the format's).
  bool process(const BYTE* data, LONG inFrames, SampleType type, int& frames);

  std::ostream& _log;
  ModulePaths _modulePaths;
  StretcherFactory _factory;
  // The stretcher runs only while all three exist.
  std::unique_ptr<TAudioTransform> _stretch;
  std::unique_ptr<TAudioSamples> _stretchIn;
  std::unique_ptr<TAudioSamples> _stretchOut;
  // The output of the last stretch; it only grows. initStretch leaves it
  // alone: a Receive waiting for ring space still writes from it.
  std::vector<BYTE> _stretchBuffer;
  REFERENCE_TIME _stretchDelay = 0;
  // Output frames a new stretcher makes before the first input frame's place
  // (its latency): dropped, so that what is written starts with the first
  // input frame and _stretchDelay is the whole offset.
  int _stretchPreroll = 0;
  // Frames given to the stretcher and made by it since it was built or last
  // emptied, the dropped latency included.
  long long _inputFrames = 0;
  long long _outputFrames = 0;
  // Silence is pushed through in blocks, at most this many, to bring the
  // tail out.
  static constexpr int kTailBlock = 512;
  static constexpr int kTailBlocks = 64;
  double _rate = 1.0;
  CMediaType _format;       // of the audio handed to stretch
  CMediaType _stretchType;  // the running stretcher's
};

// The interleaved sample type of a wave format block of `length` bytes;
// STUninitialized for every format the stretcher does not take, for a block
// too short for its tag, and for a block alignment other than the channels'
// samples side by side (such audio is never stretched).
SampleType sampleTypeOf(const BYTE* format, ULONG length);

// The folder of the loaded renderer module, up to and including its last
// separator; false when the module is not loaded under its own file name or
// its path does not fit in 1024 bytes.
bool getModuleDir(std::string& folder);

// Where the renderer looks for the signal-processing module: beside the
// renderer module in `folder`, then in the library folder beside that.
std::vector<std::string> signalModulePathsIn(const std::string& folder);
// The same for the loaded renderer module; none when it is not loaded under
// its own name.
std::vector<std::string> rendererSignalModulePaths();
