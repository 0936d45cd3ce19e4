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

namespace {

// `bytes` rounded up to whole frames.
LONG aligned(LONG bytes, std::size_t block) {
  return static_cast<LONG>((static_cast<std::size_t>(bytes) + block - 1) / block * block);
}

}  // namespace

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
  FadePlan plan;
  if (!_fade.fades() || _bufferSize <= 0 || !measureQueue(plan)) {
    _dsb8->Stop();
    return result;
  }
  result.at = _status.msecNow();
  if (plan.ahead >= plan.queued) {
    // The queue ends before the write cursor: it plays out as it is, into
    // the silence laid behind it.
    waitPlayed(plan.play, plan.queued);
    _dsb8->Stop();
    result.played = plan.queued;
    return result;
  }

  planRewrite(plan, resumable);
  const bool rewrote = writeFadeOut(plan);
  const LONG landed = rewrote ? whereFadeLanded(plan) : plan.ahead;
  const LONG fadeBytes = std::min<LONG>(static_cast<LONG>(_fade.rampBytes()), plan.rest);
  const LONG marginBytes = static_cast<LONG>(_status.bytesPerSec() * kFadeMarginMs / 1000);
  if (rewrote) waitPlayed(plan.play, plan.ahead + std::min(fadeBytes + marginBytes, plan.rewritten));
  _dsb8->Stop();
  result.played = landed;
  result.remains = plan.rest > landed - plan.ahead;
  if (!resumable || !rewrote) return result;
  if (!resumeWhereTheDeviceStopped(plan, result)) putBackKept(plan, landed);
  return result;
}

bool SoundRing::measureQueue(FadePlan& plan) {
  plan.block = std::max<std::size_t>(1, _fade.blockAlign());
  if (FAILED(_dsb8->GetCurrentPosition(&plan.play, &plan.write))) return false;
  // Queued: from the play cursor to the write position; both at one place is
  // a full ring or a drained one, which the booked end tells apart.
  plan.queued = distance(static_cast<LONG>(plan.play), _nextWrite);
  if (plan.queued == 0 && bookedFull()) plan.queued = _bufferSize;
  // Taken by the device and not yet played: heard in any case. The fade
  // begins a little further on: the device goes on taking audio while the
  // fade is written, and a fade that began where the device already was
  // would cut in partway down its ramp. A ring that does not play takes
  // nothing meanwhile.
  DWORD deviceStatus = 0;
  const bool playing = SUCCEEDED(_dsb8->GetStatus(&deviceStatus)) && (deviceStatus & DSBSTATUS_PLAYING);
  const auto block = static_cast<LONGLONG>(plan.block);
  const LONG lead = playing ? static_cast<LONG>(_status.bytesPerSec() * kFadeLeadMs / 1000 / block * block) : 0;
  plan.ahead = aligned(distance(static_cast<LONG>(plan.play), static_cast<LONG>(plan.write)), plan.block) + lead;
  return true;
}

void SoundRing::planRewrite(FadePlan& plan, bool resumable) {
  const auto block = static_cast<LONGLONG>(plan.block);
  plan.fadeStart = (static_cast<LONG>(plan.play) + plan.ahead) % _bufferSize;
  plan.rest = plan.queued - plan.ahead;
  const LONG guardBytes = static_cast<LONG>(_status.bytesPerSec() * kFadeGuardMs / 1000 / block * block);
  // Rewritten: the fade and the silence after it, never reaching round to
  // what the device has taken.
  plan.rewritten = std::min<LONG>(static_cast<LONG>(_fade.rampBytes()) + guardBytes, _bufferSize - plan.ahead - 1);
  plan.kept = resumable ? std::min(plan.rest, plan.rewritten) : 0;
}

bool SoundRing::writeFadeOut(const FadePlan& plan) {
  const DWORD kept = static_cast<DWORD>(std::max<LONG>(plan.kept, 0));
  const DWORD rest = static_cast<DWORD>(plan.rest);
  _kept.resize(kept);
  return eachRegion(plan.fadeStart, plan.rewritten, [&](BYTE* p, DWORD n, DWORD at) {
    const DWORD keep = at < kept ? std::min<DWORD>(n, kept - at) : 0;
    if (keep > 0) std::memcpy(_kept.data() + at, p, keep);
    // Beyond the queued audio the ring holds nothing to fade: silence.
    const DWORD audible = at < rest ? std::min<DWORD>(n, rest - at) : 0;
    _fade.rampOut(p, audible / plan.block, at / plan.block);
    _fade.silence(p + audible, n - audible);
  });
}

LONG SoundRing::whereFadeLanded(const FadePlan& plan) {
  // Held up past the lead between the cursor's read and the write, the
  // device has taken unfaded audio past the fade's start: the fade began
  // where the device was, and playback goes on from there, so that nothing
  // is heard twice.
  DWORD taken = plan.write;
  if (FAILED(_dsb8->GetCurrentPosition(nullptr, &taken))) return plan.ahead;
  const LONG late = aligned(distance(static_cast<LONG>(plan.play), static_cast<LONG>(taken)), plan.block) - plan.ahead;
  if (late <= 0 || late >= _bufferSize / 2) return plan.ahead;
  _log << "fade-out: the device took " << late << " bytes past the fade's start before it was written" << std::endl;
  return plan.ahead + std::min(late, plan.kept);
}

bool SoundRing::resumeWhereTheDeviceStopped(const FadePlan& plan, FadedStop& result) {
  // Held up past the silence (a loaded machine), the device has played on
  // into the queued audio after it; only the silenced stretch is lost.
  DWORD stopped = plan.play;
  if (FAILED(_dsb8->GetCurrentPosition(&stopped, nullptr))) return false;
  const LONG ran = distance(static_cast<LONG>(plan.play), static_cast<LONG>(stopped));
  if (ran <= plan.ahead + plan.rewritten || ran >= plan.queued) return false;
  _log << "fade-out: the device played " << ran - plan.ahead - plan.rewritten << " bytes past the silence" << std::endl;
  result.played = ran;
  eachRegion(static_cast<LONG>(stopped), std::min<LONG>(static_cast<LONG>(_fade.rampBytes()), plan.queued - ran),
             [&](BYTE* p, DWORD n, DWORD at) { _fade.rampIn(p, n / plan.block, at / plan.block); });
  return true;
}

void SoundRing::putBackKept(const FadePlan& plan, LONG landed) {
  const LONG skipped = landed - plan.ahead;
  const LONG resumeAt = (plan.fadeStart + skipped) % _bufferSize;
  _dsb8->SetCurrentPosition(static_cast<DWORD>(resumeAt));
  eachRegion(resumeAt, plan.kept - skipped, [&](BYTE* p, DWORD n, DWORD at) {
    std::memcpy(p, _kept.data() + skipped + at, n);
    _fade.rampIn(p, n / plan.block, at / plan.block);
  });
}
