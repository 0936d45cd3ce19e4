// IDirectSound8 and DirectSoundCreate8: the device object that makes the
// secondary buffers on the device chosen through va_sound_device.h.
#include <atomic>
#include <memory>
#include <mutex>

#include "dsound_backend.h"
#include "dsound_buffer.h"

namespace va::dsound {

namespace {

// The application's DirectSound object. It shares ownership of one opened device and hands that
// share on to each buffer it makes, so a buffer keeps the device open even after this object has
// been released.
class DirectSound final : public IDirectSound8 {
 public:
  explicit DirectSound(std::shared_ptr<Device> device) : _device(std::move(device)) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDirectSound && riid != IID_IDirectSound8) return E_NOINTERFACE;
    *ppv = static_cast<IDirectSound8*>(this);
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because the object, _refs included, may be gone by the return.
    const ULONG left = --_refs;
    if (left == 0) delete this;
    return left;
  }

  STDMETHODIMP CreateSoundBuffer(LPCDSBUFFERDESC desc, IDirectSoundBuffer** buffer, IUnknown* outer) override {
    if (!buffer) return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    // The caller's pointer is already null here, so no refusal leaves a stale one behind.
    if (outer) return DSERR_NOAGGREGATION;
    return createSoundBuffer(_device, desc, buffer);
  }

  STDMETHODIMP GetCaps(LPDSCAPS caps) override {
    if (!caps || caps->dwSize != sizeof(DSCAPS)) return DSERR_INVALIDPARAM;
    // Clearing the record wipes dwSize too, so the checked value is saved and put back.
    const DWORD size = caps->dwSize;
    *caps = DSCAPS{};
    caps->dwSize = size;
    caps->dwFlags = 0;
    caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
    caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
    caps->dwPrimaryBuffers = 1;
    return DS_OK;
  }

  STDMETHODIMP DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate) override {
    if (!original || !duplicate) return DSERR_INVALIDPARAM;
    *duplicate = nullptr;
    return DSERR_UNSUPPORTED;
  }

  STDMETHODIMP SetCooperativeLevel(HWND, DWORD level) override {
    // The four levels are consecutive numbers, so a range check is enough; the window handle is
    // ignored.
    if (level < DSSCL_NORMAL || level > DSSCL_WRITEPRIMARY) return DSERR_INVALIDPARAM;
    _level = level;
    return DS_OK;
  }

  STDMETHODIMP Compact() override { return DS_OK; }

  STDMETHODIMP GetSpeakerConfig(LPDWORD config) override {
    if (!config) return DSERR_INVALIDPARAM;
    *config = 4;  // DSSPEAKER_STEREO: the server mixes to whatever it has
    return DS_OK;
  }

  STDMETHODIMP SetSpeakerConfig(DWORD) override { return DS_OK; }
  // DirectSoundCreate and DirectSoundCreate8 hand out objects already bound to an open device, so
  // there is nothing left to initialise.
  STDMETHODIMP Initialize(const GUID*) override { return DSERR_ALREADYINITIALIZED; }

  STDMETHODIMP VerifyCertification(LPDWORD certified) override {
    if (!certified) return DSERR_INVALIDPARAM;
    *certified = 1;  // DS_UNCERTIFIED
    return DS_OK;
  }

 private:
  // Starts at one: that reference belongs to whoever called the create function, which therefore
  // makes no AddRef() of its own.
  std::atomic<ULONG> _refs{1};
  const std::shared_ptr<Device> _device;
  std::atomic<DWORD> _level{0};
};

// Null, GUID_NULL and the default playback GUID all mean the device chosen through
// va_sound_device.h. Any other GUID makes create() answer DSERR_NODRIVER before a device is
// opened.
bool isDefaultDevice(const GUID* device) {
  return !device || *device == GUID_NULL || *device == DSDEVID_DefaultPlayback;
}

// Shared body of both exported functions. The output is nulled before the other checks, so every
// failure after that leaves it null, and the cheap refusals come before the device is opened.
template <typename Interface>
HRESULT create(const GUID* guid, Interface** ds, IUnknown* outer) {
  if (!ds) return DSERR_INVALIDPARAM;
  *ds = nullptr;
  // The platform refuses aggregation here as an invalid parameter.
  if (outer) return DSERR_INVALIDPARAM;
  if (!isDefaultDevice(guid)) return DSERR_NODRIVER;
  std::shared_ptr<Device> device;
  if (HRESULT hr = openChosenDevice(device); FAILED(hr)) return hr;
  try {
    *ds = new DirectSound(std::move(device));
  } catch (const std::bad_alloc&) {
    // The opened device is let go on this path as well, since its last owner goes out of scope
    // with the return.
    return DSERR_OUTOFMEMORY;
  }
  return DS_OK;
}

}  // namespace

}  // namespace va::dsound

extern "C" HRESULT WINAPI DirectSoundCreate8(const GUID* device, IDirectSound8** ds, IUnknown* outer) {
  return va::dsound::create(device, ds, outer);
}

extern "C" HRESULT WINAPI DirectSoundCreate(const GUID* device, IDirectSound** ds, IUnknown* outer) {
  // An IDirectSound** cannot stand in for an IDirectSound8**, so the object arrives in a local and
  // is converted to its base afterwards.
  IDirectSound8* ds8 = nullptr;
  // A null ds is passed on as null, which leaves the refusal to create().
  HRESULT hr = va::dsound::create(device, ds ? &ds8 : nullptr, outer);
  // On failure ds8 is still null, so the caller's pointer is cleared as well.
  if (ds) *ds = ds8;
  return hr;
}
