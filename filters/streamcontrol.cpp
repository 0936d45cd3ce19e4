// The pin's stream control.
//
// Still to come with stream control: EndOfStream waits for the queued audio
// to play out and then sends EC_COMPLETE; BeginFlush stops and rewinds the
// ring; NewSegment logs the segment. The flags and the rate below are
// already what Receive will read.
#include "basefilter.h"

STDMETHODIMP VaAudioRender::EndOfStream() { return E_NOTIMPL; }

STDMETHODIMP VaAudioRender::BeginFlush() {
  std::lock_guard filter(_filterLock);
  _isFlushing = true;
  return S_OK;
}

STDMETHODIMP VaAudioRender::EndFlush() {
  std::lock_guard receive(_receiveLock);
  std::lock_guard filter(_filterLock);
  _isFlushing = false;
  return S_OK;
}

STDMETHODIMP VaAudioRender::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double rate) {
  std::lock_guard filter(_filterLock);
  _rate = rate;
  return S_OK;
}
