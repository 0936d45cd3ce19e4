// The sound devices behind our DirectSound objects: PulseAudio and the
// virtual device implement these two small interfaces; the COM objects, the
// parameter checks, the play cursor and the notifications are shared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dsound_format.h"
#include "dsound_ring.h"
#include "va_sound_device.h"

namespace va::dsound {

// Operations a test can make fail on the virtual device.
enum class Operation { Lock, Unlock, GetCurrentPosition };

struct VoiceProgress {
  std::uint64_t played = 0;  // bytes heard since start(): the play cursor
  std::uint64_t handed = 0;  // bytes taken from the ring since start(): the write cursor
};

// How one device plays one buffer's ring.
// Thread contract: called with the owning buffer's state lock held, one call
// at a time; the device may pull from the ring on threads of its own.
class Voice {
 public:
  virtual ~Voice() = default;
  // Starts taking bytes from the ring where its begin() put the read position.
  virtual HRESULT start() = 0;
  // Stops at once; bytes taken and not yet heard are dropped.
  virtual void stop() = 0;
  // Where playback stands; played may lag, jitter and is clamped by the
  // caller, but never exceeds handed.
  virtual VoiceProgress progress() = 0;
  virtual double bytesPerSecond() const = 0;
  // True once the device has gone (the sound server died or dropped the
  // stream): the voice never plays again, and its buffer is lost.
  virtual bool lost() { return false; }
  virtual HRESULT fault(Operation) const { return DS_OK; }
  virtual bool offersNotify() const { return true; }
};

// One opened device: a connection to the sound server, or the virtual one.
// Thread contract: any thread.
class Device {
 public:
  virtual ~Device() = default;
  // DS_OK and a stopped voice, or the device's refusal: DSERR_BADFORMAT for a
  // format it cannot play, DSERR_NODRIVER when the device is gone and cannot
  // be reached again.
  virtual HRESULT createVoice(std::shared_ptr<RingSource> ring, std::unique_ptr<Voice>& voice) = 0;
};

// Opens the device chosen through va_sound_device.h. On failure the reason
// stays for soundDeviceErrorText().
HRESULT openChosenDevice(std::shared_ptr<Device>& device);
void rememberOpenFailure(HRESULT hr, std::string reason);

// Device constructors, one per backend file.
HRESULT openPulseDevice(std::shared_ptr<Device>& device, std::string& failure);
HRESULT openVirtualDevice(const platform::VirtualSoundOptions& options, std::shared_ptr<Device>& device,
                          std::string& failure);

}  // namespace va::dsound
