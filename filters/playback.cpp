// The start of waiting audio.
//
// Still to come with playback start: checkAudioStart plays the ring when
// the waiting audio's start time is at most 10 ms away, and checkOutOfSamples
// stops it when the queue has played out.
#include "basefilter.h"

HRESULT VaAudioRender::checkAudioStart() { return S_FALSE; }
