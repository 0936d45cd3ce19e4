#include "dsound_buffer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "win/kernel.h"

namespace va::dsound {

namespace {

using namespace std::chrono_literals;

// The longest the notification thread sleeps while playing: the server's
// cursor is only estimated ahead, so it looks again at least this often.
constexpr auto kLongestNap = 25ms;

struct Lease {
  std::unique_ptr<BYTE[]> data;  // both regions, one after the other
  DWORD offset = 0;
  DWORD first = 0;
  DWORD second = 0;
};

class SoundBuffer final : public IDirectSoundBuffer8, public IDirectSoundNotify {
 public:
  SoundBuffer(std::shared_ptr<Device> device, std::shared_ptr<RingSource> ring, std::unique_ptr<Voice> voice,
              DWORD flags)
      : _device(std::move(device)),
        _ring(std::move(ring)),
        _voice(std::move(voice)),
        _flags(flags),
        _size(static_cast<DWORD>(_ring->size())) {}

  // Starts the notification thread; may throw std::system_error.
  void startThread() { _thread = std::thread([this] { notificationLoop(); }); }

  ~SoundBuffer() {
    {
      std::lock_guard lock(_mutex);
      _quit = true;
      // What the device played up to now counts as heard.
      advance();
      if (_playing) stopRun();
    }
    _wake.notify_all();
    if (_thread.joinable()) _thread.join();
  }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer || riid == IID_IDirectSoundBuffer8) {
      *ppv = static_cast<IDirectSoundBuffer8*>(this);
    } else if (riid == IID_IDirectSoundNotify) {
      if (!(_flags & DSBCAPS_CTRLPOSITIONNOTIFY) || !_voice->offersNotify()) return E_NOINTERFACE;
      *ppv = static_cast<IDirectSoundNotify*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG left = --_refs;
    if (left == 0) delete this;
    return left;
  }

  // IDirectSoundBuffer
  STDMETHODIMP GetCaps(LPDSBCAPS caps) override {
    if (!caps || caps->dwSize != sizeof(DSBCAPS)) return DSERR_INVALIDPARAM;
    caps->dwFlags = _flags | DSBCAPS_LOCSOFTWARE;
    caps->dwBufferBytes = _size;
    caps->dwUnlockTransferRate = 0;
    caps->dwPlayCpuOverhead = 0;
    return DS_OK;
  }

  STDMETHODIMP GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) override {
    std::lock_guard lock(_mutex);
    if (HRESULT hr = _voice->fault(Operation::GetCurrentPosition); FAILED(hr)) return hr;
    advance();
    if (playCursor) *playCursor = playCursorNow();
    if (writeCursor) *writeCursor = writeCursorNow();
    return DS_OK;
  }

  STDMETHODIMP GetFormat(WAVEFORMATEX* format, DWORD sizeAllocated, LPDWORD sizeWritten) override {
    const auto& block = _ring->format().block;
    const auto need = static_cast<DWORD>(block.size());
    if (!format && !sizeWritten) return DSERR_INVALIDPARAM;
    if (!format) {
      *sizeWritten = need;
      return DS_OK;
    }
    if (sizeAllocated < need) return DSERR_INVALIDPARAM;
    std::memcpy(format, block.data(), need);
    if (sizeWritten) *sizeWritten = need;
    return DS_OK;
  }

  STDMETHODIMP GetVolume(LPLONG volume) override {
    if (!volume) return DSERR_INVALIDPARAM;
    if (!(_flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard lock(_mutex);
    *volume = _volume;
    return DS_OK;
  }

  STDMETHODIMP GetPan(LPLONG pan) override {
    if (!pan) return DSERR_INVALIDPARAM;
    if (!(_flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    std::lock_guard lock(_mutex);
    *pan = _pan;
    return DS_OK;
  }

  STDMETHODIMP GetFrequency(LPDWORD frequency) override {
    if (!frequency) return DSERR_INVALIDPARAM;
    if (!(_flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    *frequency = _ring->format().rate;
    return DS_OK;
  }

  STDMETHODIMP GetStatus(LPDWORD status) override {
    if (!status) return DSERR_INVALIDPARAM;
    std::lock_guard lock(_mutex);
    advance();
    // As the platform has it, a lost buffer is a status, not a failure.
    if (checkLost()) {
      *status = DSBSTATUS_BUFFERLOST;
      return DS_OK;
    }
    *status = _playing ? (DSBSTATUS_PLAYING | (_looping ? DSBSTATUS_LOOPING : 0u)) : 0u;
    return DS_OK;
  }

  STDMETHODIMP Initialize(IDirectSound*, LPCDSBUFFERDESC) override { return DSERR_ALREADYINITIALIZED; }

  STDMETHODIMP Lock(DWORD offset, DWORD bytes, LPVOID* ptr1, LPDWORD bytes1, LPVOID* ptr2, LPDWORD bytes2,
                    DWORD flags) override {
    if (!ptr1 || !bytes1) return DSERR_INVALIDPARAM;
    std::lock_guard lock(_mutex);
    if (HRESULT hr = _voice->fault(Operation::Lock); FAILED(hr)) return hr;
    if (checkLost()) return DSERR_BUFFERLOST;
    if (flags & DSBLOCK_FROMWRITECURSOR) {
      advance();
      offset = writeCursorNow();
    }
    if (flags & DSBLOCK_ENTIREBUFFER) bytes = _size;
    if (offset >= _size || bytes == 0 || bytes > _size) return DSERR_INVALIDPARAM;

    Lease lease;
    lease.offset = offset;
    lease.first = std::min(bytes, _size - offset);
    lease.second = ptr2 ? bytes - lease.first : 0;
    // Callers write into a copy that Unlock puts into the ring, so the device
    // never reads bytes while they are being written.
    lease.data.reset(new (std::nothrow) BYTE[lease.first + lease.second]);
    if (!lease.data) return DSERR_OUTOFMEMORY;
    _ring->read(offset, lease.data.get(), lease.first);
    if (lease.second) _ring->read(0, lease.data.get() + lease.first, lease.second);
    try {
      _leases.push_back(std::move(lease));
    } catch (const std::bad_alloc&) {
      return DSERR_OUTOFMEMORY;
    }
    const Lease& granted = _leases.back();
    *ptr1 = granted.data.get();
    *bytes1 = granted.first;
    if (ptr2) *ptr2 = granted.second ? granted.data.get() + granted.first : nullptr;
    if (bytes2) *bytes2 = granted.second;
    return DS_OK;
  }

  STDMETHODIMP Play(DWORD, DWORD, DWORD flags) override {
    std::lock_guard lock(_mutex);
    if (checkLost()) return DSERR_BUFFERLOST;
    const bool looping = flags & DSBPLAY_LOOPING;
    if (_playing) {
      advance();
      if (looping != _looping) {
        _looping = looping;
        _ring->setLooping(looping);
        _endPlayed = looping ? 0 : nextRingEnd(_voice->progress().handed);
      }
      return DS_OK;
    }
    if (HRESULT hr = startRun(_stoppedCursor, looping); FAILED(hr)) return hr;
    _wake.notify_all();
    return DS_OK;
  }

  STDMETHODIMP SetCurrentPosition(DWORD position) override {
    if (position >= _size) return DSERR_INVALIDPARAM;
    position -= position % _ring->format().blockAlign;
    std::lock_guard lock(_mutex);
    if (!_playing) {
      _stoppedCursor = position;
      return DS_OK;
    }
    advance();
    if (!_playing) {
      _stoppedCursor = position;
      return DS_OK;
    }
    // A playing buffer goes on from the new position; it did not stop.
    const bool looping = _looping;
    stopRun(false);
    _stoppedCursor = position;
    return startRun(position, looping);
  }

  STDMETHODIMP SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }

  STDMETHODIMP SetVolume(LONG volume) override {
    if (!(_flags & DSBCAPS_CTRLVOLUME)) return DSERR_CONTROLUNAVAIL;
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    std::lock_guard lock(_mutex);
    _volume = volume;
    _ring->setGains(gainsFor(_ring->format(), _volume, _pan));
    return DS_OK;
  }

  STDMETHODIMP SetPan(LONG pan) override {
    if (!(_flags & DSBCAPS_CTRLPAN)) return DSERR_CONTROLUNAVAIL;
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return DSERR_INVALIDPARAM;
    std::lock_guard lock(_mutex);
    _pan = pan;
    _ring->setGains(gainsFor(_ring->format(), _volume, _pan));
    return DS_OK;
  }

  STDMETHODIMP SetFrequency(DWORD frequency) override {
    if (!(_flags & DSBCAPS_CTRLFREQUENCY)) return DSERR_CONTROLUNAVAIL;
    if (frequency == DSBFREQUENCY_ORIGINAL || frequency == _ring->format().rate) return DS_OK;
    if (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX) return DSERR_INVALIDPARAM;
    return DSERR_UNSUPPORTED;
  }

  STDMETHODIMP Stop() override {
    std::lock_guard lock(_mutex);
    if (!_playing) return DS_OK;
    advance();
    if (_playing) stopRun();
    return DS_OK;
  }

  STDMETHODIMP Unlock(LPVOID ptr1, DWORD bytes1, LPVOID ptr2, DWORD bytes2) override {
    std::lock_guard lock(_mutex);
    if (HRESULT hr = _voice->fault(Operation::Unlock); FAILED(hr)) return hr;
    auto it = std::find_if(_leases.begin(), _leases.end(),
                           [ptr1](const Lease& lease) { return ptr1 && lease.data.get() == ptr1; });
    if (it == _leases.end()) return DSERR_INVALIDPARAM;
    const BYTE* second = it->data.get() + it->first;
    if (bytes1 > it->first || (ptr2 && (ptr2 != second || bytes2 > it->second))) return DSERR_INVALIDPARAM;
    // Bytes the cursor has passed are heard before they are overwritten.
    advance();
    _ring->write(it->offset, it->data.get(), bytes1);
    if (ptr2 && bytes2) _ring->write(0, second, bytes2);
    _leases.erase(it);
    return DS_OK;
  }

  // A buffer lost with its device cannot be brought back: the caller makes a
  // new one, which reaches the device again if it has returned.
  STDMETHODIMP Restore() override {
    std::lock_guard lock(_mutex);
    return checkLost() ? DSERR_BUFFERLOST : DS_OK;
  }

  // IDirectSoundBuffer8
  STDMETHODIMP SetFX(DWORD count, LPDSEFFECTDESC, LPDWORD) override {
    if (!(_flags & DSBCAPS_CTRLFX)) return DSERR_CONTROLUNAVAIL;
    return count == 0 ? DS_OK : DSERR_UNSUPPORTED;
  }
  STDMETHODIMP AcquireResources(DWORD, DWORD, LPDWORD) override { return DS_OK; }
  STDMETHODIMP GetObjectInPath(REFGUID, DWORD, REFGUID, LPVOID* ppObject) override {
    if (!ppObject) return DSERR_INVALIDPARAM;
    *ppObject = nullptr;
    return DSERR_OBJECTNOTFOUND;
  }

  // IDirectSoundNotify: its IUnknown answers for the buffer.
  STDMETHODIMP SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) override {
    if (count > 0 && !positions) return DSERR_INVALIDPARAM;
    std::vector<DSBPOSITIONNOTIFY> copy;
    try {
      copy.assign(positions, positions + count);
    } catch (const std::bad_alloc&) {
      return DSERR_OUTOFMEMORY;
    }
    for (const auto& p : copy)
      if (p.dwOffset != DSBPN_OFFSETSTOP && p.dwOffset >= _size) return DSERR_INVALIDPARAM;
    std::lock_guard lock(_mutex);
    if (_playing) return DSERR_INVALIDCALL;
    _notifications = std::move(copy);
    return DS_OK;
  }

 private:
  // All below run with _mutex held.

  DWORD playCursorNow() const {
    if (!_playing) return _stoppedCursor;
    return static_cast<DWORD>((_startOffset + _played) % _size);
  }

  DWORD writeCursorNow() {
    if (!_playing) return _stoppedCursor;
    const std::uint64_t handed = std::max(_played, _voice->progress().handed);
    return static_cast<DWORD>((_startOffset + handed) % _size);
  }

  // Bytes played since the run began at which the cursor reaches the end of
  // the ring next, at or after `from`.
  std::uint64_t nextRingEnd(std::uint64_t from) const {
    const std::uint64_t absolute = _startOffset + from;
    const std::uint64_t end = (absolute / _size + 1) * _size;
    return end - _startOffset;
  }

  HRESULT startRun(DWORD offset, bool looping) {
    _startOffset = offset;
    _played = 0;
    _looping = looping;
    _endPlayed = looping ? 0 : _size - offset;
    _ring->begin(offset, looping);
    if (HRESULT hr = _voice->start(); FAILED(hr)) {
      _ring->end();
      return hr;
    }
    _playing = true;
    return DS_OK;
  }

  void stopRun(bool signal = true) {
    _voice->stop();
    _ring->end();
    _stoppedCursor = playCursorNow();
    _playing = false;
    if (signal) signalStop();
  }

  void signalStop() {
    for (const auto& n : _notifications)
      if (n.dwOffset == DSBPN_OFFSETSTOP) SetEvent(n.hEventNotify);
  }

  // Once the device has gone the buffer stays lost. A run in progress ends
  // where the cursor was last seen: nothing after that was heard, so the
  // cursor stands still rather than running on.
  bool checkLost() {
    if (_lost) return true;
    if (!_voice->lost()) return false;
    _lost = true;
    if (_playing) stopRun();
    return true;
  }

  // Brings the cursor up to the device's progress, signals every position it
  // passed on the way, and ends a run that does not loop at the ring's end.
  void advance() {
    if (!_playing || checkLost()) return;
    const VoiceProgress progress = _voice->progress();
    std::uint64_t played = std::max(_played, std::min(progress.played, progress.handed));
    const bool ended = !_looping && played >= _endPlayed;
    if (ended) played = _endPlayed;
    if (played > _played) {
      const std::uint64_t step = played - _played;
      const DWORD from = playCursorNow();
      for (const auto& n : _notifications) {
        if (n.dwOffset == DSBPN_OFFSETSTOP) continue;
        const std::uint64_t ahead = (n.dwOffset + _size - from) % _size;
        if (ahead < step) SetEvent(n.hEventNotify);
      }
      _played = played;
    }
    if (ended) {
      stopRun();
      _stoppedCursor = 0;
    }
  }

  // How long the cursor needs to the next notification position.
  std::chrono::nanoseconds untilNextNotification() const {
    const DWORD cursor = playCursorNow();
    std::uint64_t nearest = _size;
    for (const auto& n : _notifications) {
      if (n.dwOffset == DSBPN_OFFSETSTOP) continue;
      std::uint64_t ahead = (n.dwOffset + _size - cursor) % _size;
      if (ahead == 0) ahead = _size;
      nearest = std::min(nearest, ahead);
    }
    if (!_looping) nearest = std::min<std::uint64_t>(nearest, _endPlayed - _played);
    const double seconds = static_cast<double>(nearest) / _voice->bytesPerSecond();
    return std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9)) + 200us;
  }

  void notificationLoop() {
    std::unique_lock lock(_mutex);
    while (!_quit) {
      if (!_playing) {
        _wake.wait(lock);
        continue;
      }
      advance();
      if (!_playing) continue;
      _wake.wait_for(lock, std::min<std::chrono::nanoseconds>(kLongestNap, untilNextNotification()));
    }
  }

  std::atomic<ULONG> _refs{1};
  const std::shared_ptr<Device> _device;  // keeps the server connection for the buffer's life
  const std::shared_ptr<RingSource> _ring;
  const std::unique_ptr<Voice> _voice;
  const DWORD _flags;
  const DWORD _size;

  // Lock order: _mutex, then the device's own locks, then the ring's.
  std::mutex _mutex;                // guards everything below
  std::condition_variable _wake;    // the notification thread: a run started, or _quit
  bool _quit = false;
  bool _playing = false;
  bool _lost = false;               // the device has gone; never cleared
  bool _looping = false;
  DWORD _startOffset = 0;           // ring offset at which the current run began
  std::uint64_t _played = 0;        // bytes heard since then; never decreases within a run
  std::uint64_t _endPlayed = 0;     // where a run that does not loop ends
  DWORD _stoppedCursor = 0;         // the cursor while stopped
  LONG _volume = 0;
  LONG _pan = 0;
  std::vector<DSBPOSITIONNOTIFY> _notifications;
  std::vector<Lease> _leases;       // regions handed out by Lock, not yet unlocked
  std::thread _thread;              // signals the notification positions while playing
};

bool validSize(DWORD size) { return size == sizeof(DSBUFFERDESC) || size == sizeof(DSBUFFERDESC1); }

}  // namespace

HRESULT createSoundBuffer(const std::shared_ptr<Device>& device, LPCDSBUFFERDESC desc, IDirectSoundBuffer** buffer) {
  if (!buffer) return DSERR_INVALIDPARAM;
  *buffer = nullptr;
  if (!desc || !validSize(desc->dwSize)) return DSERR_INVALIDPARAM;
  const DWORD flags = desc->dwFlags;
  if (flags & DSBCAPS_PRIMARYBUFFER) return DSERR_UNSUPPORTED;
  if ((flags & DSBCAPS_LOCHARDWARE) && (flags & DSBCAPS_LOCSOFTWARE)) return DSERR_INVALIDPARAM;
  if ((flags & DSBCAPS_CTRL3D) && (flags & DSBCAPS_CTRLPAN)) return DSERR_INVALIDPARAM;
  if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX) return DSERR_INVALIDPARAM;

  SoundFormat format;
  if (HRESULT hr = parseFormat(desc->lpwfxFormat, format); FAILED(hr)) return hr;
  // The ring holds whole frames, as the platform rounds it.
  std::size_t size = desc->dwBufferBytes;
  if (size % format.blockAlign) size += format.blockAlign - size % format.blockAlign;

  try {
    std::vector<BYTE> bytes(size, format.kind == SampleKind::U8 ? 0x80 : 0x00);
    auto ring = std::make_shared<RingSource>(std::move(format), std::move(bytes));
    std::unique_ptr<Voice> voice;
    if (HRESULT hr = device->createVoice(ring, voice); FAILED(hr)) return hr;
    std::unique_ptr<SoundBuffer> made(new SoundBuffer(device, std::move(ring), std::move(voice), flags));
    made->startThread();
    *buffer = made.release();
    return DS_OK;
  } catch (const std::bad_alloc&) {
    return DSERR_OUTOFMEMORY;
  } catch (const std::system_error&) {
    return DSERR_GENERIC;
  }
}

}  // namespace va::dsound
