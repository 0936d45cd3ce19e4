// White-box access to the renderer engine for the rate tests: the bridge's
// operations and members, each under the filter lock as the renderer itself
// takes it.
#pragma once

#include <memory>
#include <mutex>

#include "VaAudioRender.h"

class VaAudioRenderProbe {
 public:
  explicit VaAudioRenderProbe(IBaseFilter* filter) : _r(*static_cast<VaAudioRender*>(filter)) {}

  const BYTE* stretch(IMediaSample* sample, LONG& length, const AM_MEDIA_TYPE* newType = nullptr) {
    std::lock_guard filter(_r._filterLock);
    return _r.stretch(sample, length, newType);
  }
  void initStretch(const AM_MEDIA_TYPE& mediaType) {
    std::lock_guard filter(_r._filterLock);
    _r.initStretch(mediaType);
  }
  bool stretcherRuns() {
    std::lock_guard filter(_r._filterLock);
    return _r._stretch && _r._stretchIn && _r._stretchOut;
  }
  int stretcherChannels() {
    std::lock_guard filter(_r._filterLock);
    return _r._stretchIn ? _r._stretchIn->GetNumOfChannels() : 0;
  }
  REFERENCE_TIME delay() {
    std::lock_guard filter(_r._filterLock);
    return _r._stretchDelay;
  }
  // Exchanges the output container, so that a test can make Process fail.
  void swapOutput(std::unique_ptr<TAudioSamples>& other) {
    std::lock_guard filter(_r._filterLock);
    _r._stretchOut.swap(other);
  }

 private:
  VaAudioRender& _r;
};
