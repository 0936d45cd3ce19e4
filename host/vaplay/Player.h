// Plays one file through the renderer, in our own graph with a source of
// ours or in the system's graph, reporting every failure a user can meet in
// one line on standard error.
#pragma once

#include "Options.h"

namespace va::vaplay {

enum ExitStatus { kPlayed = 0, kPlaybackFailed = 1, kBadCommandLine = 2, kNoSoundServer = 3, kCannotPlayFile = 4 };

// Selects the sound device for `options` (Linux: PulseAudio, or the virtual
// device writing --output; Windows: DirectSound's default device) and checks
// that it opens: kPlayed, or kNoSoundServer (kBadCommandLine) and
// the message in `error`.
int prepareSoundDevice(const Options& options, std::string& error);
// The way out when the sound device went away while playing.
extern const char* const kLostDeviceHint;
// How long the device may still be playing the end of the stream when the
// renderer reports it complete: what its mixer and server hold past the play
// cursor, which releasing the device would cut off.
extern const unsigned kDeviceDrainMs;

int play(const Options& options);

}  // namespace va::vaplay
