// IMemInputPin apart from Receive: the renderer uses the upstream's
// allocator and may block in Receive.
//
// Still to come with sample reception: ReceiveMultiple, which passes each
// sample to Receive under _receiveLock.
#include "basefilter.h"

STDMETHODIMP VaAudioRender::GetAllocator(IMemAllocator**) { return VFW_E_NO_ALLOCATOR; }

STDMETHODIMP VaAudioRender::NotifyAllocator(IMemAllocator*, BOOL) { return S_OK; }

STDMETHODIMP VaAudioRender::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) {
  if (!properties) return E_POINTER;
  properties->cBuffers = 1;
  properties->cbBuffer = 65536;
  return S_OK;
}

STDMETHODIMP VaAudioRender::ReceiveMultiple(IMediaSample**, LONG, LONG* processed) {
  if (processed) *processed = 0;
  return E_NOTIMPL;
}

STDMETHODIMP VaAudioRender::ReceiveCanBlock() { return S_OK; }
