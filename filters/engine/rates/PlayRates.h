// The playback rates the renderer plays at constant pitch, for the engine
// and for the programs that offer a rate to their users.
#pragma once

namespace va {

inline constexpr double kMinPlayRate = 0.5;
inline constexpr double kMaxPlayRate = 2.0;

// Whether the renderer plays audio at `rate` (a NaN is not played).
constexpr bool playsRate(double rate) { return !(rate < kMinPlayRate || rate > kMaxPlayRate); }

}  // namespace va
