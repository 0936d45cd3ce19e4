// zarn's phase-vocoder time stretcher: 2048-sample frames every 512 input
// samples, resynthesised as 2048-sample grains about factor x 512 apart so
// that duration changes and pitch stays. Phases are locked around spectral
// peaks and advance alike in all channels; onsets reset them and are placed
// exactly; the overlap-add is divided by the grains' window sum, so the level
// is the input's. Its transforms and vector operations come from the ValoIPP
// module, loaded by path at construction; without a complete module there is
// no stretcher.
//
// Thread contract: one thread at a time per stretcher; the scratch buffers
// are shared by all channels.
#pragma once

#include <memory>

#include "AudioSamples.h"
#include "AudioTransform.h"
#include "ValoIPP.h"
#include "platform.h"

struct TPvocState;

class TTimeStretchHQ : public TAudioTransform {
 public:
  // Throws zarn_exception for "m_pvoc != NULL" when the channel count
  // exceeds 32 or the module cannot be loaded completely.
  TTimeStretchHQ(int nChannels, int sampleRate, double factor, const char* dllPath);
  ~TTimeStretchHQ() override;

  TTimeStretchHQ(const TTimeStretchHQ&) = delete;
  TTimeStretchHQ& operator=(const TTimeStretchHQ&) = delete;

  void Reset() override;
  int Process(TAudioSamples& InputAudioSamples, TAudioSamples& OutputAudioSamples) override;
  // Brings out everything held: the output then holds factor x input +
  // latency frames since construction or the last Reset; then resets.
  int Flush(TAudioSamples& OutputAudioSamples) override;
  // The factor halved until it is at most 1.0.
  double GetStretch() override;
  // In output frames: input frame i comes out at factor x i + latency.
  int GetLatency() override;

 private:
  bool LoadIppFunctions(const char* path);
  void FreeIppLibrary();

  bool buildState(int nChannels, int sampleRate, float factor, float frequencyFactor, const char* path);
  bool allocateBuffers();
  void releaseState();
  int outputCount(int nIn) const;
  void feed(TAudioSamples& input, TAudioSamples& output, int nIn, int firstOutputFrame);
  void processFrame(int produced, double fractionBefore);
  bool detectOnset(double& place);
  void lockPhases(int grainHop);
  void emit(float* const* dst, int at, int produced);

  int m_latency;
  double m_factor;
  std::unique_ptr<TPvocState> m_pvoc;

  // The function table: all entries set, or the module released again.
  HMODULE m_hIpp = nullptr;
  decltype(&::ippsMagnitude_32fc) ippsMagnitude_32fc = nullptr;
  decltype(&::ippsPhase_32fc) ippsPhase_32fc = nullptr;
  decltype(&::ippsFFTFwd_RToCCS_32f) ippsFFTFwd_RToCCS_32f = nullptr;
  decltype(&::ippsFFTInv_CCSToR_32f) ippsFFTInv_CCSToR_32f = nullptr;
  decltype(&::ippsFFTInitAlloc_R_32f) ippsFFTInitAlloc_R_32f = nullptr;
  decltype(&::ippsFFTFree_R_32f) ippsFFTFree_R_32f = nullptr;
  decltype(&::ippsMul_32f) ippsMul_32f = nullptr;
  decltype(&::ippsMul_32f_I) ippsMul_32f_I = nullptr;
  decltype(&::ippsMalloc_32f) ippsMalloc_32f = nullptr;
  decltype(&::ippsFree) ippsFree = nullptr;
  decltype(&::ippsMove_32f) ippsMove_32f = nullptr;
  decltype(&::ippsCopy_32f) ippsCopy_32f = nullptr;
  decltype(&::ippsAdd_32f_I) ippsAdd_32f_I = nullptr;
  decltype(&::ippsZero_32f) ippsZero_32f = nullptr;
};

// Null when the stretcher cannot be built (any std::exception).
std::unique_ptr<TAudioTransform> CreateTimeStretchHQ(int nChannels, int sampleRate, double factor,
                                                     const char* dllPath);
