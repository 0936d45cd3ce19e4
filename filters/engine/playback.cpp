// When the ring plays: the start of waiting audio at its due time, and the
// stop and rewind once the queued audio has played out or is flushed. An
// upstream that falls behind finds the ring stopped, not played on through
// silence, and its next audio is scheduled afresh; only the few milliseconds
// behind the queued audio are silenced (silenceAhead), for the moment the
// millisecond timer needs to stop the ring.
#include "VaAudioRender.h"

namespace {

// Waiting audio starts when it is due in at most this long; the clock thread
// wakes this much before the due time.
constexpr DWORD startToleranceMs = 10;

// How often the end of one queue may be booked anew from the play cursor.
constexpr int maxEndPostponements = 8;

// A reference time in whole milliseconds, on the reference time's own scale
// (ref2ms, by contrast, gives the millisecond timer's reading for it).
DWORD refTimeInMs(REFERENCE_TIME t) { return static_cast<DWORD>(t / 10000); }

}  // namespace

HRESULT VaAudioRender::checkAudioStart() {
  if (!_dsb8 || !isRunningWait()) return E_FAIL;
  const DWORD ts = refTimeInMs(startRefTime());
  const DWORD tref = refTimeInMs(refTimeNow());
  _log << "checkAudioStart, ts= " << ts << "tref=" << tref << std::flush;
  if (tref + startToleranceMs < ts) {
    _log << " postpone! " << std::endl;
    return S_OK;
  }
  _log << " start! " << std::endl;
  _dsb8->Play(0, 0, DSBPLAY_LOOPING);
  wait2play();
  // The clock thread now plans for the end of the queued audio.
  _threadEvent.set();
  return S_OK;
}

HRESULT VaAudioRender::checkOutOfSamples() {
  const DWORD end = playEndMs();
  const DWORD now = msecNow();
  if (now + 1 < end) return S_OK;
  // The booked end comes from the millisecond timer and may lie a little
  // before the device's own end (timer truncation, the 1 ms margin, a device
  // running slow). Stopping then would cut the last audio off; when the play
  // cursor shows bytes still ahead of it, the end is booked anew from them.
  // A device whose cursor stands still gets a few such delays, not forever.
  if (LONG ahead = bytesStillQueued(); ahead > 0 && _endPostponements < maxEndPostponements) {
    ++_endPostponements;
    _playEnd = rawTime(msecNow()) + bytes2time(ahead) + 10000;
    return S_OK;
  }
  _log << "out of samples: " << now << ' ' << end << std::endl;
  stopPlayback();
  return S_OK;
}

LONG VaAudioRender::bytesStillQueued() {
  DWORD playCursor = 0;
  if (!_dsb8 || _bufferSize <= 0 || FAILED(_dsb8->GetCurrentPosition(&playCursor, nullptr))) return 0;
  LONG ahead = _nextWrite - static_cast<LONG>(playCursor);
  if (ahead < 0) ahead += _bufferSize;
  // Near the booked end only a few milliseconds can be left; a distance of
  // more than half the ring means the cursor has already passed _nextWrite.
  return ahead < _bufferSize / 2 ? ahead : 0;
}

HRESULT VaAudioRender::stopPlayback() {
  if (!_dsb8) return E_FAIL;
  if (HRESULT hr = _dsb8->Stop(); FAILED(hr)) return hr;
  if (HRESULT hr = _dsb8->SetCurrentPosition(0); FAILED(hr)) return hr;
  toEmpty();
  _nextWrite = 0;
  _endPostponements = 0;
  // A Receive or EndOfStream waiting for the ring to drain or for room goes on.
  _receiveEvent.set();
  _bufferSpaceEvent.set();
  return S_OK;
}
