// zarn's phase-vocoder time stretcher: 2048-sample frames every 512 input
// samples, resynthesised as 2048-sample grains about factor x 512 apart so
// that duration changes and pitch stays. Phases are locked around spectral
// peaks and advance alike in all channels; onsets reset them and are placed
// exactly; the overlap-add is divided by the grains' window sum, so the level
// is the input's. The factor may change while it runs: the time line
// (GetOutputFrameOf) then goes on piecewise, and nothing held is lost. Its
// transforms and vector operations come from the ValoIPP module, found by
// path at construction and kept loaded for the process once complete;
// without a complete module there is no stretcher.
//
// Thread contract: one thread at a time per stretcher; the scratch buffers
// are shared by all channels.
#pragma once

#include <memory>

#include "AudioSamples.h"
#include "AudioTransform.h"
#include "GrainPlacer.h"
#include "IppFunctions.h"
#include "StretchPathChooser.h"
#include "platform.h"

struct TPvocState;

class TTimeStretchHQ : public TAudioTransform {
 public:
  // Throws zarn_exception for "m_pvoc != NULL" when the channel count
  // exceeds 32 or the module cannot be loaded completely. The sample rate
  // does not enter the processing: the stretch works in frames.
  TTimeStretchHQ(int nChannels, int sampleRate, double factor, const char* dllPath);
  ~TTimeStretchHQ() override;

  TTimeStretchHQ(const TTimeStretchHQ&) = delete;
  TTimeStretchHQ& operator=(const TTimeStretchHQ&) = delete;

  void Reset() override;
  int Process(TAudioSamples& InputAudioSamples, TAudioSamples& OutputAudioSamples) override;
  // Brings out everything held: the output then holds
  // GetOutputFrameOf(input frames) frames since construction or the last
  // Reset; then resets.
  int Flush(TAudioSamples& OutputAudioSamples) override;
  // Input given to Process from now on is stretched by `factor` (1/16 to
  // 4); what is held goes on as it was: phases, buffers and onsets are kept
  // and the output has no seam. Throws zarn_exception before changing
  // anything for a factor outside the range.
  void SetFactor(double factor) override;
  // The output frame at which input frame `inputFrame` comes out, both
  // counted since construction or Reset: the latency, then factor x input
  // frames, piecewise over the factor changes.
  int64_t GetOutputFrameOf(int64_t inputFrame) const override;
  // Of the current factor: the factor halved until it is at most 1.0.
  double GetStretch() override;
  // In output frames, of the current factor: input frame i comes out at
  // factor x i + latency when the factor has not changed since Reset. After
  // a change the output held back glides to this latency within a few
  // frames, without moving the time line.
  int GetLatency() override;
  // Which stretch makes the output: chosen per passage (the default), or
  // one of them everywhere, for measuring each alone. Set before any input
  // or after Reset.
  void SetPath(TStretchPath path);

 private:
  bool LoadIppFunctions(const char* path);
  void FreeIppLibrary();

  bool buildState(int nChannels, float factor, const char* path);
  void releaseState();
  int outputCount(int nIn) const;
  void feed(TAudioSamples& input, TAudioSamples& output, int nIn, int firstOutputFrame);
  long long processFrame();
  void release(float* const* dst, int at, int count, long long onsetFrame);
  void mix(float* const* dst, int at, int count, const TStretchPathChooser::TShare& share);
  // The input frame the time line puts at output frame `outputFrame`.
  double inputOf(double outputFrame) const;
  void analyse();
  void synthesise(const TGrainPlacer::TGrain& grain);

  // The function table: all entries set, or none (an incomplete module is
  // released again). It outlives the state, whose buffers it frees.
  HMODULE m_hIpp = nullptr;
  TIppFunctions m_ipp;
  int m_latency;
  mutable double m_lastInputOf = 0;  // inputOf's last answer, where it starts
  std::unique_ptr<TPvocState> m_pvoc;
};

// Null when the stretcher cannot be built (any std::exception).
std::unique_ptr<TAudioTransform> CreateTimeStretchHQ(int nChannels, int sampleRate, double factor,
                                                     const char* dllPath);
