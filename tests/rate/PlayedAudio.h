// What the renderer played, as a wave, on either target: the virtual
// device's own recording on Linux, the private null sink recorded under
// Wine. start() before the renderer plays, stop() after it has finished.
#pragma once

#include <memory>
#include <string>

#include "Wave.h"

namespace va::test {

class PlayedAudio {
 public:
  PlayedAudio();
  ~PlayedAudio();
  PlayedAudio(const PlayedAudio&) = delete;
  PlayedAudio& operator=(const PlayedAudio&) = delete;

  // Empty on success, else why nothing can be recorded.
  std::string start();
  Wave stop();
  // Continuous play runs (Play to Stop); 0 where the target cannot tell.
  std::size_t runs() const { return _runs; }

 private:
  struct Engine;
  std::unique_ptr<Engine> _engine;
  std::size_t _runs = 0;
};

}  // namespace va::test
