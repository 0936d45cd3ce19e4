/*
 * Rebuilds the exact bytes the renderer should play around a start and a stop of sound, using the
 * renderer's own ramps. The search for a fade-out first fades in the source, finds where the
 * played bytes leave it, then tries candidate starts until one rebuilds the whole stretch byte for
 * byte.
 */
#include "FadedAudio.h"

#include <algorithm>

#include "Fade.h"

namespace va::test {

namespace {

Fade rendererFade(const std::vector<BYTE>& format) {
  std::vector<BYTE> block = format;
  if (block.size() < sizeof(WAVEFORMATEX)) block.resize(sizeof(WAVEFORMATEX), 0);
  return Fade(block.data(), static_cast<ULONG>(block.size()));
}

}  // namespace

std::vector<BYTE> fadedIn(const std::vector<BYTE>& source, const std::vector<BYTE>& format) {
  const Fade fade = rendererFade(format);
  std::vector<BYTE> faded = source;
  // A block alignment of 0 skips the ramp, and with it the division; the bytes come back
  // unchanged.
  if (fade.blockAlign() > 0) fade.rampIn(faded.data(), faded.size() / fade.blockAlign());
  return faded;
}

std::optional<std::size_t> fadeOutStart(const std::vector<BYTE>& played, const std::vector<BYTE>& source,
                                        std::size_t from, const std::vector<BYTE>& format) {
  const Fade fade = rendererFade(format);
  const std::size_t block = fade.blockAlign();
  // Past the source's end the iterator below would be invalid; exactly at the end leaves an empty
  // rest.
  if (block == 0 || from * block > source.size()) return std::nullopt;
  const std::vector<BYTE> rest(source.begin() + std::ptrdiff_t(from * block), source.end());
  const std::vector<BYTE> expected = fadedIn(rest, format);
  // The fade-out begins at or before the first frame that differs from the
  // source: its first gains are so near 1 that small samples keep their value.
  const auto differs = std::mismatch(expected.begin(), expected.end(), played.begin(),
                                     played.begin() + std::ptrdiff_t(std::min(played.size(), expected.size())));
  const std::size_t firstDifferent = std::size_t(differs.first - expected.begin()) / block;
  // The comparison keeps the unsigned subtraction from wrapping: with a ramp of 400 frames, a
  // difference at frame 1000 gives 600, one at frame 300 gives 0.
  const std::size_t earliest = firstDifferent > fade.rampFrames() ? firstDifferent - fade.rampFrames() : 0;
  std::vector<BYTE> tried;
  // Candidates run from the latest down to and including the earliest, so the latest matching
  // start wins.
  for (std::size_t start = firstDifferent + 1; start-- > earliest;) {
    // From `start` on: the fade-out, then silence to the end of what played.
    if (start * block > played.size()) continue;
    tried.assign(expected.begin(), expected.begin() + std::ptrdiff_t(std::min(expected.size(), played.size())));
    const std::size_t known = tried.size();
    tried.resize(played.size());
    fade.silence(tried.data() + known, tried.size() - known);
    const std::size_t frames = played.size() / block - start;
    fade.rampOut(tried.data() + start * block, frames);
    if (tried == played) return from + start;
  }
  return std::nullopt;
}

}  // namespace va::test
