// Linux only: what the virtual sound device played, and the faults a test
// can make it produce. Select the device through va_sound_device.h.
//
// Thread contract: any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "win/types.h"

namespace va::platform::virtual_sound {

// One stretch of continuous playback (Play to Stop) of one buffer.
struct PlayedRun {
  std::vector<BYTE> format;  // the buffer's WAVEFORMATEX or WAVEFORMATEXTENSIBLE block
  unsigned blockAlign = 0;
  double firstFrameTimerMs = 0.0;  // timeGetTime() scale, with fractions
  double framesPerMs = 0.0;        // the rate it played at, skew included
  std::vector<BYTE> bytes;         // as heard: volume and pan applied

  // The millisecond timer value at which bytes[index] was played.
  DWORD timerAt(std::size_t index) const;
  double timerAtExact(std::size_t index) const;
};

// Every run since the last clearRecording(), oldest first; a run still
// playing holds what has been played so far.
std::vector<PlayedRun> recording();
void clearRecording();

// Each field is DS_OK for "behave", or the result the operation fails with.
struct Faults {
  HRESULT createSoundBuffer = 0;
  HRESULT lock = 0;
  HRESULT unlock = 0;
  HRESULT getCurrentPosition = 0;
  // Buffers do not offer IDirectSoundNotify8 (E_NOINTERFACE).
  bool noNotify = false;
  // The play cursor stands still while the buffer plays and every call still
  // succeeds, as Wine's DirectSound has it once its sound server has gone:
  // for the buffers that exist when these faults are set, or for every
  // buffer, those made later included.
  bool existingBuffersStall = false;
  bool allBuffersStall = false;
};
void setFaults(const Faults& faults);
Faults faults();

}  // namespace va::platform::virtual_sound
