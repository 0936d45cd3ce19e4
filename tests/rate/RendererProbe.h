// White-box access to the renderer engine for the rate tests: the bridge's
// operations and members, each under the filter lock as the renderer itself
// takes it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "basefilter.h"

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
  // Whether the stretcher that runs was built for the rate and the
  // connection format.
  bool stretcherFitsConnection() {
    std::lock_guard filter(_r._filterLock);
    return _r.stretcherFits(_r._mediaType);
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

  // The delivery waits: `hook` runs on the waiting thread as waitUntilEmpty
  // begins. Set it before the delivery starts.
  void onDrainWait(std::function<void()> hook) { _r._drainWaitHook = std::move(hook); }
  // What Stop does before it marks the filter stopped: the clock thread is
  // asked to end and the ring is released.
  void releaseRingAsStopDoes() {
    std::lock_guard filter(_r._filterLock);
    _r.stopClockThread();
    _r.releaseBuffer();
  }
  // `hook` runs on every new clock thread, of any renderer, before the
  // thread touches its renderer.
  static void onClockThreadStart(std::function<void()> hook) { VaAudioRender::_clockThreadStartHook = std::move(hook); }
  // Ends a drain wait that nothing else would end.
  void wakeDrainWait() { _r._receiveEvent.set(); }

 private:
  VaAudioRender& _r;
};
