// The pin's stream control, handed to the engine: the end of the stream, the
// flush that releases a blocked delivery, and each new segment's rate.
#include "VaAudioRender.h"

STDMETHODIMP VaAudioRender::EndOfStream() { return _engine.endOfStream(); }

STDMETHODIMP VaAudioRender::BeginFlush() { return _engine.beginFlush(); }

STDMETHODIMP VaAudioRender::EndFlush() { return _engine.endFlush(); }

STDMETHODIMP VaAudioRender::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double rate) {
  return _engine.newSegment(tStart, tStop, rate);
}
