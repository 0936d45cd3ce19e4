// The ring: one looping secondary buffer made for the connection format, its
// sound-buffer thread, the writes into it and the waits for room or for the
// queued audio to play out.
//
// Invariant: the bytes from the play cursor forward to _nextWrite are queued,
// those from _nextWrite forward to the play cursor are free. No write crosses
// the end of the ring.
#include <algorithm>
#include <cstring>

#include "VaAudioRender.h"

HRESULT VaAudioRender::setupBuffer(LONG minBytes) {
  std::lock_guard filter(_filterLock);
  if (!_mediaType.pbFormat || _mediaType.cbFormat < sizeof(WAVEFORMATEX) - sizeof(WORD)) return E_FAIL;
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(_mediaType.pbFormat);
  // Refreshed before the next test, so it is current even when that fails.
  _bytesPerSec = static_cast<LONGLONG>(format->nAvgBytesPerSec);
  if (_dsb8) return E_FAIL;
  const LONG defaultSize = static_cast<LONG>(0.2 * static_cast<double>(format->nAvgBytesPerSec));
  _bufferSize = std::max(defaultSize, minBytes);
  if (HRESULT hr = makeBuffer(_dsb8, _ds.get(), _mediaType, static_cast<DWORD>(_bufferSize)); FAILED(hr)) {
    _dsb8.reset();
    notifyEvent(EC_ERRORABORT, hr, 0);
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
  _dsb8->SetVolume(_volume);
  _dsb8->SetPan(_balance);

  _ringPresent.store(true, std::memory_order_release);
  HANDLE thread = CreateThread(nullptr, 0, &VaAudioRender::dsbThreadEntry, this, 0, nullptr);
  if (!thread) return E_FAIL;
  const bool raised = SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL) != FALSE;
  CloseHandle(thread);
  // On return the thread runs and holds _dsbLock, so releaseBuffer can wait
  // for its end through that lock. The thread writes the log until then.
  WaitForSingleObject(_threadStartedLock.handle(), INFINITE);
  if (!raised) _log << "error: Could not raise priority of render thread!" << std::endl;
  return S_OK;
}

HRESULT VaAudioRender::releaseBuffer() {
  std::lock_guard filter(_filterLock);
  if (!_dsb8) return S_OK;
  // Wakes a Receive or EndOfStream that waits on the ring.
  _receiveEvent.set();
  _bufferSpaceEvent.set();
  _dsb8.reset();
  _ringPresent.store(false, std::memory_order_release);
  // The thread wakes, finds no buffer and ends; it never blocks on
  // _filterLock, so waiting for it here cannot deadlock.
  _dsbEvent.set();
  std::lock_guard{_dsbLock};
  return S_OK;
}

DWORD WINAPI VaAudioRender::dsbThreadEntry(LPVOID renderer) {
  return static_cast<VaAudioRender*>(renderer)->dsbThread();
}

DWORD VaAudioRender::dsbThread() {
  std::lock_guard dsb(_dsbLock);
  const DWORD id = GetCurrentThreadId();
  // The log is written under _filterLock everywhere else; here setupBuffer
  // holds that lock and waits for the start signal, so nobody else writes.
  // The thread never blocks on _filterLock: releaseBuffer holds it while it
  // waits for _dsbLock.
  _log << "dsb thread started! " << id << std::endl;
  _threadStartedLock.set();
  WaitForSingleObject(_dsbEvent.handle(), INFINITE);
  while (_ringPresent.load(std::memory_order_acquire)) {
    // A notification that finds _filterLock busy is dropped: blocking here
    // would deadlock against releaseBuffer.
    std::unique_lock filter(_filterLock, std::try_to_lock);
    if (filter.owns_lock() && _dsb8) synchronize(queuedAtRingStart());
    if (filter.owns_lock()) filter.unlock();
    WaitForSingleObject(_dsbEvent.handle(), INFINITE);
  }
  // Only releaseBuffer ends the loop, and it holds _filterLock until this
  // thread has released _dsbLock: again nobody else writes the log.
  _log << "dsb thread stopped! " << id << std::endl;
  return 0;
}

LONG VaAudioRender::bufferSpace() {
  std::lock_guard filter(_filterLock);
  DWORD playCursor = 0;
  if (isStopped() || isEmpty() || !_dsb8 || FAILED(_dsb8->GetCurrentPosition(&playCursor, nullptr)))
    return _bufferSize;
  LONG space = static_cast<LONG>(playCursor) - _nextWrite;
  if (space < 0) space += _bufferSize;
  return space;
}

HRESULT VaAudioRender::writeChunk(const BYTE* data, LONG size) {
  void* region = nullptr;
  DWORD granted = 0;
  if (HRESULT hr = _dsb8->Lock(static_cast<DWORD>(_nextWrite), static_cast<DWORD>(size), &region, &granted,
                               nullptr, nullptr, 0);
      FAILED(hr))
    return hr;
  // The region never crosses the end of the ring, so it is granted whole; a
  // platform that grants less still gets no more than it granted.
  std::memcpy(region, data, std::min<DWORD>(granted, static_cast<DWORD>(size)));
  _nextWrite += size;
  if (_nextWrite >= _bufferSize) _nextWrite = 0;
  return _dsb8->Unlock(region, granted, nullptr, 0);
}

HRESULT VaAudioRender::writeBuffer(const BYTE* data, LONG n) {
  if (!_dsb8) return E_FAIL;
  const LONG first = std::min(_bufferSize - _nextWrite, n);
  if (HRESULT hr = writeChunk(data, first); FAILED(hr)) return hr;
  if (n > first) return writeChunk(data + first, n - first);
  return S_OK;
}

// Both waits read what ends them under _filterLock, which every waker holds
// while it changes that state and sets the event: Stop releases the ring and
// marks the filter stopped within one hold, so a wait sees either the filter
// before the Stop (and the Stop's wake-up comes after it looked) or after it.

void VaAudioRender::waitForSpace(LONG n) {
  for (;;) {
    LONG missing;
    LONGLONG bytesPerSec;
    bool stalled;
    {
      std::lock_guard filter(_filterLock);
      if (isStopped() || _isFlushing || !_dsb8) return;
      missing = n - bufferSpace();
      if (missing <= 0) return;
      bytesPerSec = _bytesPerSec;
      // Paused with the ring not playing: space will not come by itself.
      stalled = isPaused() && isWaiting();
    }
    // The event is auto-reset and never reset here: one set between the look
    // above and the wait is kept for the wait.
    if (stalled)
      WaitForSingleObject(_bufferSpaceEvent.handle(), INFINITE);
    else if (bytesPerSec <= 0)
      Sleep(10);
    else
      Sleep(static_cast<DWORD>(static_cast<long long>(missing) * 1000 / bytesPerSec + 5));
  }
}

void VaAudioRender::waitUntilEmpty() {
  if (_drainWaitHook) _drainWaitHook();
  for (;;) {
    {
      std::lock_guard filter(_filterLock);
      if (isStopped() || _isFlushing || isEmpty() || !_dsb8) return;
      // Reset under the lock: a wake-up from now on is one that came after
      // this look, and none before it can be erased.
      _receiveEvent.reset();
    }
    WaitForSingleObject(_receiveEvent.handle(), INFINITE);
  }
}

DWORD VaAudioRender::queuedAtRingStart() {
  if (_nextWrite != 0) return static_cast<DWORD>(_nextWrite);
  // Cursor and writer both at offset 0: the writer is a whole lap ahead, or
  // the ring has drained because the last write ended at the ring's end.
  // Taken for a full ring, a drained one would step the clock back while the
  // last audio plays; the queue end booked tells the two apart.
  if (_bytesPerSec <= 0) return static_cast<DWORD>(_bufferSize);
  const auto bookedAheadMs = static_cast<std::int32_t>(playEndMs() - msecNow());
  const auto ringMs = static_cast<std::int64_t>(_bufferSize) * 1000 / _bytesPerSec;
  return 2 * static_cast<std::int64_t>(bookedAheadMs) > ringMs ? static_cast<DWORD>(_bufferSize) : 0;
}

void VaAudioRender::silenceAhead() {
  // The ring is stopped by the millisecond timer, which cannot hit the end of
  // the queued audio to the byte: what plays past _nextWrite until then is
  // silence rather than a lap of old audio. Only free bytes are touched.
  const LONG guard = std::min<LONG>(bufferSpace(), static_cast<LONG>(_bytesPerSec / 50));
  if (!_dsb8 || guard <= 0) return;
  void* first = nullptr;
  void* second = nullptr;
  DWORD firstLength = 0;
  DWORD secondLength = 0;
  if (FAILED(_dsb8->Lock(static_cast<DWORD>(_nextWrite), static_cast<DWORD>(guard), &first, &firstLength, &second,
                         &secondLength, 0)))
    return;
  const int silence = silenceByte();
  if (first) std::memset(first, silence, firstLength);
  if (second) std::memset(second, silence, secondLength);
  _dsb8->Unlock(first, firstLength, second, secondLength);
}

int VaAudioRender::silenceByte() const {
  // Unsigned 8-bit PCM is silent at its midpoint; every other format at 0.
  if (_mediaType.formattype != FORMAT_WaveFormatEx || _mediaType.cbFormat < sizeof(WAVEFORMATEX) ||
      !_mediaType.pbFormat)
    return 0;
  WAVEFORMATEX format;
  std::memcpy(&format, _mediaType.pbFormat, sizeof(format));
  return format.wBitsPerSample == 8 ? 0x80 : 0;
}
