// White-box access to the renderer for the delivery-wait race: a hook where
// a drain wait begins, the first half of Stop, and a wake-up for a wait that
// nothing else would end.
#pragma once

#include <functional>
#include <mutex>

#include "VaAudioRender.h"

class VaAudioRenderProbe {
 public:
  explicit VaAudioRenderProbe(IBaseFilter* filter) : _r(*static_cast<VaAudioRender*>(filter)) {}

  // `hook` runs on the waiting thread as waitUntilEmpty begins. Set it
  // before the delivery starts.
  void onDrainWait(std::function<void()> hook) { _r._ring.onDrainWait(std::move(hook)); }
  // What Stop does before it marks the filter stopped: the clock thread is
  // asked to end and the ring is released.
  void releaseRingAsStopDoes() {
    std::lock_guard filter(_r._filterLock);
    _r._clockScheduler.stopClockThread();
    _r.releaseBuffer();
  }
  // `hook` runs on every new clock thread, of any renderer, before the
  // thread touches its renderer.
  static void onClockThreadStart(std::function<void()> hook) { ClockScheduler::threadStartHook = std::move(hook); }
  // Ends a drain wait that nothing else would end.
  void wakeDrainWait() { _r._ring.wakeDrainWait(); }

 private:
  VaAudioRender& _r;
};
