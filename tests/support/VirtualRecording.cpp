#include "VirtualRecording.h"

#include <algorithm>

namespace va::test {

std::vector<BYTE> PlayedStream::bytes() const {
  std::vector<BYTE> all;
  for (const auto& run : runs) all.insert(all.end(), run.bytes.begin(), run.bytes.end());
  return all;
}

double PlayedStream::lastByteTimer() const {
  for (auto run = runs.rbegin(); run != runs.rend(); ++run)
    if (!run->bytes.empty()) return run->timerAtExact(run->bytes.size() - 1);
  return 0.0;
}

::testing::AssertionResult playedExactly(const std::vector<BYTE>& played, const std::vector<BYTE>& source) {
  if (played.size() < source.size())
    return ::testing::AssertionFailure() << "played " << played.size() << " of " << source.size() << " bytes";
  for (std::size_t i = 0; i < source.size(); ++i)
    if (played[i] != source[i])
      return ::testing::AssertionFailure() << "first difference at byte " << i << " of " << source.size();
  for (std::size_t i = source.size(); i < played.size(); ++i)
    if (played[i] != 0)
      return ::testing::AssertionFailure() << "non-silent byte " << i << " after the " << source.size()
                                           << " delivered (" << played.size() << " played)";
  return ::testing::AssertionSuccess();
}

PlayedStream playedStream() {
  PlayedStream stream;
  // A new ring is played and stopped at once to set it up; on a slow machine
  // that plays a frame or two of its initial silence. Such runs carry no
  // delivered audio.
  for (auto& run : va::platform::virtual_sound::recording())
    if (std::any_of(run.bytes.begin(), run.bytes.end(), [](BYTE b) { return b != 0; }))
      stream.runs.push_back(std::move(run));
  return stream;
}

}  // namespace va::test
