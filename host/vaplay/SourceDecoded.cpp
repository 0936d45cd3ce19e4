// Files that are not RIFF/WAVE on Linux: decoded by libsndfile.
#include "Source.h"

#include "SoundFileSource.h"

namespace va::vaplay {

void openDecodedSource(const std::string& path, const std::string& waveProblem, PlayerSource& source) {
  const host::SoundFileOpen decoded = host::createSoundFileSource(path, source.filter);
  if (!decoded) {
    source.problem = path + " is not a WAVE file (" + waveProblem + ") nor a sound file libsndfile reads (" +
                     decoded.problem + ")";
    return;
  }
  source.name = L"Sound file source";
  source.format = decoded.format;
  const std::uint32_t rate = reinterpret_cast<const WAVEFORMATEX*>(decoded.format.data())->nSamplesPerSec;
  // The lambda captures its own copies of the damage handle and the rate, because decoded ends
  // with this function while the source lives on.
  source.damagedAt = [damage = decoded.damage, rate]() -> std::optional<REFERENCE_TIME> {
    const auto frame = damage->firstFrame();
    if (!frame) return std::nullopt;
    // Frames become 100 ns units: frame 72000 at 48000 Hz gives 72000 * 1e7 / 48000 = 15000000,
    // which is 1.5 s.
    return REFERENCE_TIME(double(*frame) * 1e7 / rate);
  };
}

}  // namespace va::vaplay
