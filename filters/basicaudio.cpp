// IBasicAudio's volume and balance.
//
// Still to come with volume and balance: the properties kept in _volume and
// _balance and applied to the ring under _filterLock.
#include "basefilter.h"

STDMETHODIMP VaAudioRender::put_Volume(LONG) { return E_NOTIMPL; }
STDMETHODIMP VaAudioRender::get_Volume(LONG*) { return E_NOTIMPL; }
STDMETHODIMP VaAudioRender::put_Balance(LONG) { return E_NOTIMPL; }
STDMETHODIMP VaAudioRender::get_Balance(LONG*) { return E_NOTIMPL; }
