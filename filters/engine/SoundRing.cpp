// The ring: the sound device, one looping secondary buffer made for the
// connection format, its sound-buffer thread, the writes into it and the
// waits for room or for the queued audio to play out.
#include "SoundRing.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

// Unsigned 8-bit PCM is silent at its midpoint; every other format at 0.
int silenceByteOf(const AM_MEDIA_TYPE& mediaType) {
  if (mediaType.formattype != FORMAT_WaveFormatEx || mediaType.cbFormat < sizeof(WAVEFORMATEX) ||
      !mediaType.pbFormat)
    return 0;
  WAVEFORMATEX format;
  std::memcpy(&format, mediaType.pbFormat, sizeof(format));
  return format.wBitsPerSample == 8 ? 0x80 : 0;
}

// Creates a secondary buffer of `size` bytes in the media type's format on
// `ds` and hands out its IDirectSoundBuffer8; `buffer` must be null on entry.
HRESULT makeBuffer(ComPtr<IDirectSoundBuffer8>& buffer, IDirectSound8* ds, const AM_MEDIA_TYPE& mediaType,
                   DWORD size) {
  if (buffer || !ds) return E_FAIL;
  if (!mediaType.pbFormat || mediaType.cbFormat < sizeof(WORD)) return E_FAIL;
  WORD formatTag;
  std::memcpy(&formatTag, mediaType.pbFormat, sizeof formatTag);

  DSBUFFERDESC description{};
  // The platform's own size of the structure (36 bytes on 32-bit Windows).
  description.dwSize = sizeof description;
  description.dwFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLPOSITIONNOTIFY;
  // S/PDIF pass-through has no volume or pan to control.
  if (formatTag != WAVE_FORMAT_DOLBY_AC3_SPDIF) description.dwFlags |= DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN;
  description.dwBufferBytes = size;
  description.dwReserved = 0;
  description.lpwfxFormat = reinterpret_cast<WAVEFORMATEX*>(mediaType.pbFormat);
  description.guid3DAlgorithm = GUID_NULL;

  ComPtr<IDirectSoundBuffer> plain;
  if (HRESULT hr = ds->CreateSoundBuffer(&description, plain.put(), nullptr); FAILED(hr)) return hr;
  return plain.queryInterface(IID_IDirectSoundBuffer8, buffer);
}

}  // namespace

SoundRing::SoundRing(Status& status, std::ostream& log, ErrorSink reportError, CriticalSection& filterLock,
                     CriticalSection& dsbLock, DeviceFactory device)
    : _status(status),
      _log(log),
      _reportError(std::move(reportError)),
      _filterLock(filterLock),
      _dsbLock(dsbLock),
      _device(std::move(device)) {}

HRESULT SoundRing::initSound() {
  if (_ds) return E_FAIL;
  if (HRESULT hr = _device(_ds.put()); FAILED(hr)) {
    _ds.reset();
    _reportError(hr);
    return hr;
  }
  if (HRESULT hr = _ds->SetCooperativeLevel(FindWindowA(nullptr, nullptr), DSSCL_PRIORITY);
      FAILED(hr)) {
    _reportError(hr);
    return hr;
  }
  for (Event* event : {&_threadStartedLock, &_dsbEvent, &_receiveEvent, &_bufferSpaceEvent}) {
    if (!event->create()) return E_FAIL;
  }
  return S_OK;
}

void SoundRing::closeEvents() {
  _threadStartedLock.close();
  _dsbEvent.close();
  _receiveEvent.close();
  _bufferSpaceEvent.close();
}

HRESULT SoundRing::setupBuffer(const AM_MEDIA_TYPE& mediaType, LONG minBytes, LONG volume, LONG balance) {
  std::lock_guard filter(_filterLock);
  if (!mediaType.pbFormat || mediaType.cbFormat < sizeof(WAVEFORMATEX) - sizeof(WORD)) return E_FAIL;
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(mediaType.pbFormat);
  // Refreshed before the next test, so it is current even when that fails.
  _status.setBytesPerSec(static_cast<LONGLONG>(format->nAvgBytesPerSec));
  if (_dsb8) return E_FAIL;
  const LONG defaultSize = static_cast<LONG>(0.2 * static_cast<double>(format->nAvgBytesPerSec));
  _bufferSize = std::max(defaultSize, minBytes);
  if (HRESULT hr = makeBuffer(_dsb8, _ds.get(), mediaType, static_cast<DWORD>(_bufferSize)); FAILED(hr)) {
    _dsb8.reset();
    _reportError(hr);
    return hr;
  }

  // Without the notify interface the ring plays as well; only the clock is
  // then never corrected from the device.
  ComPtr<IDirectSoundNotify8> notify;
  if (SUCCEEDED(_dsb8.queryInterface(IID_IDirectSoundNotify8, notify)) && notify) {
    DSBPOSITIONNOTIFY position{0, _dsbEvent.handle()};
    notify->SetNotificationPositions(1, &position);
  }
  _dsb8->Play(0, 0, DSBPLAY_LOOPING);
  _dsb8->Stop();
  // The cursor may have moved on between the two: a new ring starts at 0,
  // where the first write goes.
  _dsb8->SetCurrentPosition(0);
  _nextWrite = 0;
  restartWatch();
  _dsb8->SetVolume(volume);
  _dsb8->SetPan(balance);
  _silence = silenceByteOf(mediaType);
  _fade = Fade(mediaType.pbFormat, mediaType.cbFormat);
  _rampedIn = _fade.rampFrames();
  _kept.reserve(static_cast<std::size_t>(_status.bytesPerSec() * (Fade::kRampMs + kFadeGuardMs) / 1000) +
                _fade.blockAlign());

  _ringPresent.store(true, std::memory_order_release);
  if (!_thread.start(&SoundRing::dsbThreadEntry, this)) return E_FAIL;
  const bool raised = _thread.setPriority(THREAD_PRIORITY_TIME_CRITICAL);
  // The thread writes the log until it has started.
  WaitForSingleObject(_threadStartedLock.handle(), INFINITE);
  if (!raised) _log << "error: Could not raise priority of render thread!" << std::endl;
  return S_OK;
}

HRESULT SoundRing::testFormat(const AM_MEDIA_TYPE& mediaType, DWORD bytes) const {
  ComPtr<IDirectSoundBuffer8> probe;
  return makeBuffer(probe, _ds.get(), mediaType, bytes);
}

HRESULT SoundRing::start() { return _dsb8 ? _dsb8->Play(0, 0, DSBPLAY_LOOPING) : S_OK; }

SoundRing::FadedStop SoundRing::stop() { return fadeOutAndStop(true); }

void SoundRing::fadeOut() { fadeOutAndStop(false); }

HRESULT SoundRing::stopAndRewind() {
  if (!_dsb8) return E_FAIL;
  if (HRESULT hr = _dsb8->Stop(); FAILED(hr)) return hr;
  if (HRESULT hr = _dsb8->SetCurrentPosition(0); FAILED(hr)) return hr;
  _nextWrite = 0;
  // The cursor's new place is no movement of its own.
  DWORD cursor = 0;
  if (SUCCEEDED(_dsb8->GetCurrentPosition(&cursor, nullptr))) _watch.cursor = cursor;
  return S_OK;
}

bool SoundRing::isLost() const {
  DWORD status = 0;
  return _dsb8 && SUCCEEDED(_dsb8->GetStatus(&status)) && (status & DSBSTATUS_BUFFERLOST);
}

HRESULT SoundRing::setVolume(LONG volume) { return _dsb8 ? _dsb8->SetVolume(volume) : S_OK; }

HRESULT SoundRing::setPan(LONG balance) { return _dsb8 ? _dsb8->SetPan(balance) : S_OK; }

HRESULT SoundRing::reopenDevice() {
  releaseBuffer();
  _ds.reset();
  restartWatch();
  _remadeUnproven = true;
  ComPtr<IDirectSound8> device;
  if (HRESULT hr = _device(device.put()); FAILED(hr)) return hr;
  if (!device) return DSERR_NODRIVER;
  if (HRESULT hr = device->SetCooperativeLevel(FindWindowA(nullptr, nullptr), DSSCL_PRIORITY); FAILED(hr)) return hr;
  _ds = std::move(device);
  return S_OK;
}

HRESULT SoundRing::watchPlayback(bool judged, DWORD nowMs) {
  if (!judged || !_dsb8) {
    // The standing time so far is kept: a ring that the renderer stops by
    // time and starts again must not have it cleared each round.
    _watch.judging = false;
    return S_OK;
  }
  DWORD cursor = 0;
  if (HRESULT hr = _dsb8->GetCurrentPosition(&cursor, nullptr); FAILED(hr)) return hr;
  DWORD status = 0;
  if (HRESULT hr = _dsb8->GetStatus(&status); FAILED(hr)) return hr;
  const unsigned laps = _laps.load(std::memory_order_relaxed);
  if (cursor != _watch.cursor || laps != _watch.laps) {
    _watch.stillMs = 0;
    // The ring plays on this device: a loss after this is a new one.
    _remadeUnproven = false;
  } else if (_watch.judging) {
    _watch.stillMs += nowMs - _watch.lookedAtMs;
  }
  _watch.judging = true;
  _watch.lookedAtMs = nowMs;
  _watch.cursor = cursor;
  _watch.laps = laps;
  return _watch.stillMs >= kStandingStillLimitMs ? DSERR_NODRIVER : S_OK;
}

HRESULT SoundRing::releaseBuffer() {
  std::lock_guard filter(_filterLock);
  if (!_dsb8) return S_OK;
  // Wakes a Receive or EndOfStream that waits on the ring.
  _receiveEvent.set();
  _bufferSpaceEvent.set();
  _dsb8.reset();
  _ringPresent.store(false, std::memory_order_release);
  // The thread wakes, finds no buffer and ends; it never blocks on
  // _filterLock, so waiting for it here cannot deadlock. Waited for by its
  // handle, not by its _dsbLock: after the lock is dropped the thread still
  // runs the module's code (ThreadHandle.h says why that matters).
  _dsbEvent.set();
  _thread.join();
  return S_OK;
}

DWORD WINAPI SoundRing::dsbThreadEntry(LPVOID ring) {
  return static_cast<SoundRing*>(ring)->dsbThread();
}

DWORD SoundRing::dsbThread() {
  std::lock_guard dsb(_dsbLock);
  const DWORD id = GetCurrentThreadId();
  // The log is written under _filterLock everywhere else; here setupBuffer
  // holds that lock and waits for the start signal, so nobody else writes.
  // The thread never blocks on _filterLock: releaseBuffer holds it while it
  // waits for the thread's end.
  _log << "dsb thread started! " << id << std::endl;
  _threadStartedLock.set();
  WaitForSingleObject(_dsbEvent.handle(), INFINITE);
  while (_ringPresent.load(std::memory_order_acquire)) {
    _laps.fetch_add(1, std::memory_order_relaxed);
    // A notification that finds _filterLock busy is dropped: blocking here
    // would deadlock against releaseBuffer.
    std::unique_lock filter(_filterLock, std::try_to_lock);
    if (filter.owns_lock() && _dsb8) _status.synchronize(queuedAtRingStart());
    if (filter.owns_lock()) filter.unlock();
    WaitForSingleObject(_dsbEvent.handle(), INFINITE);
  }
  // Only releaseBuffer ends the loop, and it holds _filterLock until this
  // thread has ended: again nobody else writes the log.
  _log << "dsb thread stopped! " << id << std::endl;
  return 0;
}

LONG SoundRing::bufferSpace() {
  std::lock_guard filter(_filterLock);
  DWORD playCursor = 0;
  if (_status.isStopped() || _status.isEmpty() || !_dsb8 || FAILED(_dsb8->GetCurrentPosition(&playCursor, nullptr)))
    return _bufferSize;
  LONG space = static_cast<LONG>(playCursor) - _nextWrite;
  if (space < 0) space += _bufferSize;
  return space;
}

HRESULT SoundRing::writeChunk(const BYTE* data, LONG size) {
  void* region = nullptr;
  DWORD granted = 0;
  if (HRESULT hr = _dsb8->Lock(static_cast<DWORD>(_nextWrite), static_cast<DWORD>(size), &region, &granted,
                               nullptr, nullptr, 0);
      FAILED(hr))
    return hr;
  // The region never crosses the end of the ring, so it is granted whole; a
  // platform that grants less still gets no more than it granted.
  std::memcpy(region, data, std::min<DWORD>(granted, static_cast<DWORD>(size)));
  rampInWritten(static_cast<BYTE*>(region), std::min<DWORD>(granted, static_cast<DWORD>(size)));
  _nextWrite += size;
  if (_nextWrite >= _bufferSize) _nextWrite = 0;
  return _dsb8->Unlock(region, granted, nullptr, 0);
}

HRESULT SoundRing::writeBuffer(const BYTE* data, LONG n) {
  if (!_dsb8) return E_FAIL;
  // The first audio of an empty ring is a start of sound: it ramps in.
  if (_status.isEmpty()) _rampedIn = 0;
  const LONG first = std::min(_bufferSize - _nextWrite, n);
  if (HRESULT hr = writeChunk(data, first); FAILED(hr)) return hr;
  if (n > first) return writeChunk(data + first, n - first);
  return S_OK;
}

// Both waits read what ends them under _filterLock, which every waker holds
// while it changes that state and sets the event: Stop releases the ring and
// marks the filter stopped within one hold, so a wait sees either the filter
// before the Stop (and the Stop's wake-up comes after it looked) or after it.

void SoundRing::waitForSpace(LONG n) {
  for (;;) {
    bool stalled;
    {
      std::lock_guard filter(_filterLock);
      if (_status.isStopped() || _status.isFlushing() || !_dsb8) return;
      if (n - bufferSpace() <= 0) return;
      // Paused with the ring not playing: space will not come by itself.
      stalled = _status.isPaused() && _status.isWaiting();
    }
    // Stop, a flush, Run and a lost ring set the event, which ends the wait
    // at once; while the ring plays, room comes by itself and is looked for
    // every slice. Never a sleep for the missing bytes' playing time: at a
    // low byte rate that is seconds, which nothing could cut short. The
    // event is auto-reset and never reset here: one set between the look
    // above and the wait is kept for the wait.
    WaitForSingleObject(_bufferSpaceEvent.handle(), stalled ? INFINITE : kSpaceWaitSliceMs);
  }
}

void SoundRing::waitUntilEmpty() {
  if (_drainWaitHook) _drainWaitHook();
  for (;;) {
    {
      std::lock_guard filter(_filterLock);
      if (_status.isStopped() || _status.isFlushing() || _status.isEmpty() || !_dsb8) return;
      // Reset under the lock: a wake-up from now on is one that came after
      // this look, and none before it can be erased.
      _receiveEvent.reset();
    }
    WaitForSingleObject(_receiveEvent.handle(), INFINITE);
  }
}

DWORD SoundRing::queuedAtRingStart() {
  if (_nextWrite != 0) return static_cast<DWORD>(_nextWrite);
  // Cursor and writer both at offset 0: the writer is a whole lap ahead, or
  // the ring has drained because the last write ended at the ring's end.
  // Taken for a full ring, a drained one would step the clock back while the
  // last audio plays.
  return bookedFull() ? static_cast<DWORD>(_bufferSize) : 0;
}

bool SoundRing::bookedFull() {
  // The queue end booked tells a full ring from a drained one.
  const LONGLONG bytesPerSec = _status.bytesPerSec();
  if (bytesPerSec <= 0) return true;
  const auto bookedAheadMs = static_cast<std::int32_t>(_status.playEndMs() - _status.msecNow());
  const auto ringMs = static_cast<std::int64_t>(_bufferSize) * 1000 / bytesPerSec;
  return 2 * static_cast<std::int64_t>(bookedAheadMs) > ringMs;
}

void SoundRing::silenceAhead() {
  // The ring is stopped by the millisecond timer, which cannot hit the end of
  // the queued audio to the byte: what plays past _nextWrite until then is
  // silence rather than a lap of old audio. Only free bytes are touched.
  const LONG guard = std::min<LONG>(bufferSpace(), static_cast<LONG>(_status.bytesPerSec() / 50));
  if (!_dsb8 || guard <= 0) return;
  void* first = nullptr;
  void* second = nullptr;
  DWORD firstLength = 0;
  DWORD secondLength = 0;
  if (FAILED(_dsb8->Lock(static_cast<DWORD>(_nextWrite), static_cast<DWORD>(guard), &first, &firstLength, &second,
                         &secondLength, 0)))
    return;
  if (first) std::memset(first, _silence, firstLength);
  if (second) std::memset(second, _silence, secondLength);
  _dsb8->Unlock(first, firstLength, second, secondLength);
}

LONG SoundRing::bytesStillQueued() {
  DWORD playCursor = 0;
  if (!_dsb8 || _bufferSize <= 0 || FAILED(_dsb8->GetCurrentPosition(&playCursor, nullptr))) return 0;
  LONG ahead = _nextWrite - static_cast<LONG>(playCursor);
  if (ahead < 0) ahead += _bufferSize;
  // Near the booked end only a few milliseconds can be left; a distance of
  // more than half the ring means the cursor has already passed _nextWrite.
  return ahead < _bufferSize / 2 ? ahead : 0;
}
