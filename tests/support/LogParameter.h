// The log a test reads: a renderer made by `make` writes its log to
// `logPath` (and its wave dump to `wavePath` when one is given), as the
// parameter file would have it. The file is read first, since the first
// creation in the process reads it and would overwrite the values; they are
// cleared again once the renderer is made, so later ones write no log.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "Parameters.h"

namespace va::test {

template <class Make>
decltype(auto) withLogParameter(const std::string& logPath, Make&& make,
                                const std::optional<std::string>& wavePath = std::nullopt) {
  loadParameterFileOnce();
  struct Cleared {
    bool wave;
    ~Cleared() {
      parameters::logFile._value.clear();
      if (wave) parameters::wave._value.clear();
    }
  } cleared{wavePath.has_value()};
  parameters::logFile._value = logPath;
  if (wavePath) parameters::wave._value = *wavePath;
  return std::forward<Make>(make)();
}

}  // namespace va::test
