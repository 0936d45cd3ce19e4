// The ring's fades: every start of sound ramps in, and a playing ring is
// stopped only after the audio the device has not taken yet was rewritten
// with a fade-out and that fade has been played. The rest of the queued
// audio is put back behind the fade's start, so that playback can go on
// from exactly there.
#include <algorithm>
#include <cstring>

#include "SoundRing.h"

void SoundRing::rampInWritten(BYTE* region, DWORD bytes) {
  if (_rampedIn >= _fade.rampFrames() || _fade.blockAlign() == 0) return;
  const std::size_t frames = bytes / _fade.blockAlign();
  _fade.rampIn(region, frames, _rampedIn);
  _rampedIn += frames;
}

template <typename F>
bool SoundRing::eachRegion(LONG offset, LONG bytes, F f) {
  void* first = nullptr;
  void* second = nullptr;
  DWORD firstLength = 0;
  DWORD secondLength = 0;
  if (bytes <= 0 || FAILED(_dsb8->Lock(static_cast<DWORD>(offset), static_cast<DWORD>(bytes), &first, &firstLength,
                                       &second, &secondLength, 0)))
    return false;
  if (first) f(static_cast<BYTE*>(first), firstLength, DWORD{0});
  if (second) f(static_cast<BYTE*>(second), secondLength, firstLength);
  _dsb8->Unlock(first, firstLength, second, secondLength);
  return true;
}

void SoundRing::waitPlayed(DWORD from, LONG bytes) {
  const LONGLONG bytesPerSec = std::max<LONGLONG>(1, _status.bytesPerSec());
  const DWORD limitMs = static_cast<DWORD>(2 * static_cast<LONGLONG>(bytes) * 1000 / bytesPerSec) + 20;
  const DWORD started = GetTickCount();
  for (;;) {
    DWORD cursor = 0;
    if (FAILED(_dsb8->GetCurrentPosition(&cursor, nullptr))) return;
    if (distance(static_cast<LONG>(from), static_cast<LONG>(cursor)) >= bytes) return;
    if (GetTickCount() - started > limitMs) return;
    Sleep(1);
  }
}

SoundRing::FadedStop SoundRing::fadeOutAndStop(bool resumable) {
  FadedStop result;
  result.at = _status.msecNow();
  if (!_dsb8) return result;
  DWORD play = 0;
  DWORD write = 0;
  const std::size_t block = std::max<std::size_t>(1, _fade.blockAlign());
  if (!_fade.fades() || _bufferSize <= 0 || FAILED(_dsb8->GetCurrentPosition(&play, &write))) {
    _dsb8->Stop();
    return result;
  }
  result.at = _status.msecNow();
  // Queued: from the play cursor to the write position; both at one place is
  // a full ring or a drained one, which the booked end tells apart.
  LONG queued = distance(static_cast<LONG>(play), _nextWrite);
  if (queued == 0 && bookedFull()) queued = _bufferSize;
  // Taken by the device and not yet played: heard in any case.
  LONG ahead = distance(static_cast<LONG>(play), static_cast<LONG>(write));
  ahead = static_cast<LONG>((static_cast<std::size_t>(ahead) + block - 1) / block * block);
  if (ahead >= queued) {
    // The queue ends before the write cursor: it plays out as it is, into
    // the silence laid behind it.
    waitPlayed(play, queued);
    _dsb8->Stop();
    result.played = queued;
    return result;
  }

  const LONG fadeStart = (static_cast<LONG>(play) + ahead) % _bufferSize;
  const LONG rest = queued - ahead;
  const LONG guardBytes = static_cast<LONG>(_status.bytesPerSec() * kFadeGuardMs / 1000 / static_cast<LONGLONG>(block) *
                                            static_cast<LONGLONG>(block));
  // Rewritten: the fade and the silence after it, never reaching round to
  // what the device has taken.
  const LONG rewritten = std::min<LONG>(static_cast<LONG>(_fade.rampBytes()) + guardBytes, _bufferSize - ahead - 1);
  const LONG keptBytes = resumable ? std::min(rest, rewritten) : 0;
  _kept.resize(static_cast<std::size_t>(std::max<LONG>(keptBytes, 0)));
  const bool rewrote = eachRegion(fadeStart, rewritten, [&](BYTE* p, DWORD n, DWORD at) {
    const DWORD keep = at < static_cast<DWORD>(keptBytes) ? std::min<DWORD>(n, static_cast<DWORD>(keptBytes) - at) : 0;
    if (keep > 0) std::memcpy(_kept.data() + at, p, keep);
    // Beyond the queued audio the ring holds nothing to fade: silence.
    const DWORD audible = at < static_cast<DWORD>(rest) ? std::min<DWORD>(n, static_cast<DWORD>(rest) - at) : 0;
    _fade.rampOut(p, audible / block, at / block);
    _fade.silence(p + audible, n - audible);
  });
  const LONG fadeBytes = std::min<LONG>(static_cast<LONG>(_fade.rampBytes()), rest);
  const LONG marginBytes = static_cast<LONG>(_status.bytesPerSec() * kFadeMarginMs / 1000);
  if (rewrote) waitPlayed(play, ahead + std::min(fadeBytes + marginBytes, rewritten));
  _dsb8->Stop();
  result.played = ahead;
  result.remains = rest > 0;
  if (!resumable || !rewrote) return result;

  // Held up past the silence (a loaded machine), the device has played on
  // into the queued audio after it: that was heard, so playback goes on from
  // where the ring stopped, faded in, and only the silenced stretch is lost.
  DWORD stopped = play;
  if (SUCCEEDED(_dsb8->GetCurrentPosition(&stopped, nullptr))) {
    const LONG ran = distance(static_cast<LONG>(play), static_cast<LONG>(stopped));
    if (ran > ahead + rewritten && ran < queued) {
      _log << "fade-out: the device played " << ran - ahead - rewritten << " bytes past the silence" << std::endl;
      result.played = ran;
      eachRegion(static_cast<LONG>(stopped), std::min<LONG>(static_cast<LONG>(_fade.rampBytes()), queued - ran),
                 [&](BYTE* p, DWORD n, DWORD at) { _fade.rampIn(p, n / block, at / block); });
      return result;
    }
  }

  // The ring goes on from where the fade began: the audio put back, its
  // start faded in.
  _dsb8->SetCurrentPosition(static_cast<DWORD>(fadeStart));
  eachRegion(fadeStart, keptBytes, [&](BYTE* p, DWORD n, DWORD at) {
    std::memcpy(p, _kept.data() + at, n);
    _fade.rampIn(p, n / block, at / block);
  });
  return result;
}
