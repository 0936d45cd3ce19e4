// Linux only: what the virtual device played for the renderer, in one place.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform.h"
#include "va_virtual_sound.h"

namespace va::test {

struct PlayedStream {
  std::vector<va::platform::virtual_sound::PlayedRun> runs;
  // Every run's bytes, one after the other.
  std::vector<BYTE> bytes() const;
  // Timer value (with fractions) at which the last byte was played.
  double lastByteTimer() const;
};

PlayedStream playedStream();

// The played bytes are `source` exactly, followed by nothing but silence: the
// ring is stopped by the millisecond timer and may play a little of the
// silence after the queued audio.
::testing::AssertionResult playedExactly(const std::vector<BYTE>& played, const std::vector<BYTE>& source);

}  // namespace va::test
