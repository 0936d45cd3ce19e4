// IMemInputPin: the samples go to the engine, which blocks the upstream's
// streaming thread while the ring lacks room; and the allocator negotiation
// around them.
#include "VaAudioRender.h"

STDMETHODIMP VaAudioRender::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  return _engine.receive(sample);
}

STDMETHODIMP VaAudioRender::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
  if (!samples || !processed) return E_POINTER;
  return _engine.receiveMultiple(samples, count, processed);
}

STDMETHODIMP VaAudioRender::ReceiveCanBlock() { return S_OK; }

STDMETHODIMP VaAudioRender::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  // The upstream pin must use an allocator of its own.
  *allocator = nullptr;
  return VFW_E_NO_ALLOCATOR;
}

STDMETHODIMP VaAudioRender::NotifyAllocator(IMemAllocator*, BOOL) { return S_OK; }

STDMETHODIMP VaAudioRender::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) {
  if (!properties) return E_POINTER;
  properties->cBuffers = 1;
  properties->cbBuffer = 65536;
  return S_OK;
}
