// The pin's stream control: the end of the stream is reported once the queued
// audio has played, a flush empties the ring and releases a blocked
// delivery, and each new segment brings the rate for the audio that follows.
#include "VaAudioRender.h"

STDMETHODIMP VaAudioRender::EndOfStream() {
  // Waits for a Receive in progress, so everything delivered before the end
  // is in the ring.
  std::lock_guard receive(_receiveLock);
  {
    std::lock_guard filter(_filterLock);
    _log << "End Of Stream received" << std::endl;
  }
  playStretchTail();
  // Without _filterLock: the threads that end this wait (the clock thread,
  // BeginFlush, Stop) need it.
  _ring.waitUntilEmpty();
  std::lock_guard filter(_filterLock);
  // A ring lost with its device while the last audio played out: that audio
  // was never heard, so the stream did not complete.
  DWORD status = 0;
  if (_ring.present() && SUCCEEDED(_ring.buffer()->GetStatus(&status)) && (status & DSBSTATUS_BUFFERLOST)) {
    _log << "End Of Stream: the sound buffer was lost" << std::endl;
    notifyEvent(EC_ERRORABORT, DSERR_BUFFERLOST, 0);
    return S_OK;
  }
  notifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(filterInterface()));
  _log << "sent EC_COMPLETE" << std::endl;
  return S_OK;
}

STDMETHODIMP VaAudioRender::BeginFlush() {
  // _filterLock only: a blocked Receive holds _receiveLock, and this is what
  // ends its block.
  std::lock_guard filter(_filterLock);
  _isFlushing = true;
  _stats.flushed();
  _log << "BeginFLush" << std::endl;
  if (!isStopped() && !isEmpty()) stopPlayback();
  // A flush ends every wait of the delivery path, also when the ring could
  // not be stopped.
  _ring.wakeWaits();
  return S_OK;
}

STDMETHODIMP VaAudioRender::EndFlush() {
  std::lock_guard receive(_receiveLock);
  std::lock_guard filter(_filterLock);
  _log << "EndFlush" << std::endl;
  _isFlushing = false;
  return S_OK;
}

STDMETHODIMP VaAudioRender::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double rate) {
  std::lock_guard filter(_filterLock);
  _log << "NewSegment: " << tStart << ' ' << tStop << ' ' << rate << std::endl;
  _rate = rate;
  _rateBridge.initStretch(_mediaType, _rate);
  return S_OK;
}
