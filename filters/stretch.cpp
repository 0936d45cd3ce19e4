// The bridge to the time stretcher.
//
// Still to come with the rate change bridge: initStretch rebuilds the
// stretcher for the current _rate and the connection format.
#include "basefilter.h"

HRESULT VaAudioRender::initStretch(const AM_MEDIA_TYPE&) { return S_OK; }

const BYTE* VaAudioRender::stretch(IMediaSample* sample, LONG& length, const AM_MEDIA_TYPE*) {
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return nullptr;
  return data;
}
