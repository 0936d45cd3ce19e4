// Sample reception.
//
// Still to come with sample reception: the format change a sample carries,
// the wait for room in the ring, the write and the accounting of the queued
// audio.
#include "basefilter.h"

STDMETHODIMP VaAudioRender::Receive(IMediaSample*) {
  std::lock_guard receive(_receiveLock);
  if (isStopped()) return VFW_E_WRONG_STATE;
  return E_NOTIMPL;
}
