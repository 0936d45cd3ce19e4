// A sound device for the engine driven by the test: its buffers play nothing
// by themselves, and their play cursor moves only when the test moves it
// (advance), which signals the notification at the buffer's start as the
// system's device does. With a controlled millisecond clock this makes the
// engine's timing decisions exact, with no real-time wait.
//
// The objects count references but are owned by the device, which the test
// owns and keeps beyond the engine. Thread contract: any thread, one call at
// a time per buffer (the engine calls under its _filterLock, the test while
// it holds that lock or while the engine is idle).
#pragma once

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform.h"

namespace va::test {

class ManualSoundBuffer final : public IDirectSoundBuffer8, public IDirectSoundNotify8 {
 public:
  explicit ManualSoundBuffer(DWORD size) : _bytes(size) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirectSoundBuffer || riid == IID_IDirectSoundBuffer8) {
      *object = static_cast<IDirectSoundBuffer8*>(this);
    } else if (riid == IID_IDirectSoundNotify8) {
      *object = static_cast<IDirectSoundNotify8*>(this);
    } else {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++_refs; }
  STDMETHODIMP_(ULONG) Release() override { return --_refs; }

  STDMETHODIMP GetCaps(DSBCAPS*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override {
    std::lock_guard lock(_lock);
    if (playCursor) *playCursor = _cursor;
    if (writeCursor) *writeCursor = _cursor;
    return S_OK;
  }
  STDMETHODIMP GetFormat(WAVEFORMATEX*, DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetVolume(LONG* volume) override {
    if (!volume) return E_POINTER;
    *volume = _volume;
    return S_OK;
  }
  STDMETHODIMP GetPan(LONG* pan) override {
    if (!pan) return E_POINTER;
    *pan = _pan;
    return S_OK;
  }
  STDMETHODIMP GetFrequency(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetStatus(DWORD* status) override {
    if (!status) return E_POINTER;
    *status = _playing ? DSBSTATUS_PLAYING | DSBSTATUS_LOOPING : 0;
    return S_OK;
  }
  STDMETHODIMP Initialize(IDirectSound*, const DSBUFFERDESC*) override { return DSERR_ALREADYINITIALIZED; }
  STDMETHODIMP Lock(DWORD offset, DWORD bytes, void** first, DWORD* firstBytes, void** second, DWORD* secondBytes,
                    DWORD) override {
    const auto size = static_cast<DWORD>(_bytes.size());
    if (!first || !firstBytes || offset >= size || bytes > size) return DSERR_INVALIDPARAM;
    *first = _bytes.data() + offset;
    *firstBytes = std::min(bytes, size - offset);
    const DWORD rest = bytes - *firstBytes;
    if (second) *second = rest ? _bytes.data() : nullptr;
    if (secondBytes) *secondBytes = rest;
    return rest && !second ? DSERR_INVALIDPARAM : S_OK;
  }
  STDMETHODIMP Play(DWORD, DWORD, DWORD) override {
    _playing = true;
    ++_plays;
    return S_OK;
  }
  STDMETHODIMP SetCurrentPosition(DWORD position) override {
    std::lock_guard lock(_lock);
    if (position >= _bytes.size()) return DSERR_INVALIDPARAM;
    _cursor = position;
    return S_OK;
  }
  STDMETHODIMP SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }
  STDMETHODIMP SetVolume(LONG volume) override {
    _volume = volume;
    return S_OK;
  }
  STDMETHODIMP SetPan(LONG pan) override {
    _pan = pan;
    return S_OK;
  }
  STDMETHODIMP SetFrequency(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Stop() override {
    _playing = false;
    return S_OK;
  }
  STDMETHODIMP Unlock(void*, DWORD, void*, DWORD) override { return S_OK; }
  STDMETHODIMP Restore() override { return S_OK; }
  STDMETHODIMP SetFX(DWORD, DSEFFECTDESC*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP AcquireResources(DWORD, DWORD, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP GetObjectInPath(REFGUID, DWORD, REFGUID, void**) override { return E_NOTIMPL; }

  STDMETHODIMP SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions) override {
    if (count != 1 || !positions || positions[0].dwOffset != 0) return DSERR_INVALIDPARAM;
    _atStart = positions[0].hEventNotify;
    return S_OK;
  }

  // Moves the play cursor `bytes` on, as playing would; passing the
  // buffer's start signals its notification.
  void advance(DWORD bytes) {
    HANDLE notify = nullptr;
    {
      std::lock_guard lock(_lock);
      const auto size = static_cast<DWORD>(_bytes.size());
      if (_cursor + bytes >= size) notify = _atStart;
      _cursor = (_cursor + bytes) % size;
    }
    if (notify) SetEvent(notify);
  }
  DWORD cursor() {
    std::lock_guard lock(_lock);
    return _cursor;
  }
  bool playing() const { return _playing; }
  int plays() const { return _plays; }
  DWORD size() const { return static_cast<DWORD>(_bytes.size()); }

 private:
  std::atomic<ULONG> _refs{1};
  std::vector<BYTE> _bytes;
  std::mutex _lock;
  DWORD _cursor = 0;
  std::atomic<bool> _playing{false};
  std::atomic<int> _plays{0};
  std::atomic<LONG> _volume{0};
  std::atomic<LONG> _pan{0};
  HANDLE _atStart = nullptr;
};

class ManualSoundDevice final : public IDirectSound8 {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IDirectSound && riid != IID_IDirectSound8) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<IDirectSound8*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++_refs; }
  STDMETHODIMP_(ULONG) Release() override { return --_refs; }

  STDMETHODIMP CreateSoundBuffer(const DSBUFFERDESC* description, IDirectSoundBuffer** buffer, IUnknown*) override {
    if (!description || !buffer) return DSERR_INVALIDPARAM;
    std::lock_guard lock(_lock);
    _buffers.push_back(std::make_unique<ManualSoundBuffer>(description->dwBufferBytes));
    // The SDK declares IDirectSoundBuffer8 apart from IDirectSoundBuffer, with
    // the same methods first: the same object answers both, as COM's own do.
    *buffer = reinterpret_cast<IDirectSoundBuffer*>(static_cast<IDirectSoundBuffer8*>(_buffers.back().get()));
    return S_OK;
  }
  STDMETHODIMP GetCaps(DSCAPS*) override { return E_NOTIMPL; }
  STDMETHODIMP DuplicateSoundBuffer(IDirectSoundBuffer*, IDirectSoundBuffer**) override { return E_NOTIMPL; }
  STDMETHODIMP SetCooperativeLevel(HWND, DWORD) override { return S_OK; }
  STDMETHODIMP Compact() override { return S_OK; }
  STDMETHODIMP GetSpeakerConfig(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP SetSpeakerConfig(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Initialize(const GUID*) override { return DSERR_ALREADYINITIALIZED; }
  STDMETHODIMP VerifyCertification(DWORD*) override { return E_NOTIMPL; }

  // The buffer made last: the engine's ring once it has paused.
  ManualSoundBuffer& ring() {
    std::lock_guard lock(_lock);
    return *_buffers.back();
  }

 private:
  std::atomic<ULONG> _refs{1};
  std::mutex _lock;
  std::vector<std::unique_ptr<ManualSoundBuffer>> _buffers;
};

}  // namespace va::test
