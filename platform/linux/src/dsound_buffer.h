// A DirectSound secondary buffer: the ring, its play cursor, Lock and Unlock,
// volume and pan, and the position notifications, over any Voice.
#pragma once

#include <memory>

#include "dsound_backend.h"

namespace va::dsound {

// Checks the description as DirectSound does and makes the buffer, or
// returns DirectSound's error with *buffer set to null and nothing made.
HRESULT createSoundBuffer(const std::shared_ptr<Device>& device, LPCDSBUFFERDESC desc, IDirectSoundBuffer** buffer);

}  // namespace va::dsound
