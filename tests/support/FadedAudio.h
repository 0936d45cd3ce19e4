// What the renderer plays around a start and a stop of sound: a start ramps
// in over its first frames, a stop ramps out from where the device had not
// yet taken the audio and goes on in silence. Exact, with the renderer's own
// ramps, so that a test can still ask for every other byte as delivered.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform.h"

namespace va::test {

// `source` as a start of sound plays it: its first frames faded in. The
// format is a WAVEFORMATEX or WAVEFORMATEXTENSIBLE block (a 16-byte PCM
// format chunk is taken as a WAVEFORMATEX with no extra bytes).
std::vector<BYTE> fadedIn(const std::vector<BYTE>& source, const std::vector<BYTE>& format);

// For a stretch of played audio that began at source frame `from` as a start
// of sound and ended with a fade-out: the source frame at which the fade-out
// began, which is where the audio goes on when playback resumes. Nothing when
// `played` is not the source from `from` on, faded in, then faded out and
// silent after.
std::optional<std::size_t> fadeOutStart(const std::vector<BYTE>& played, const std::vector<BYTE>& source,
                                        std::size_t from, const std::vector<BYTE>& format);

}  // namespace va::test
