/*
 * Finds the build's files from the running program's own path, so the result does not depend on
 * the current directory.
 */
#include "ProgramPaths.h"

#include "platform.h"

namespace va::test {

std::string programDirectory() {
  char buffer[4096];
  const DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  // A cut path (length == size) names no folder reliably.
  const std::string path(buffer, length < sizeof buffer ? length : 0);
  const std::size_t slash = path.find_last_of("/\\");
  // A failed call returns length 0, which leaves an empty path without a slash and so gives ".".
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string builtRendererModulePath() {
  if (std::string(va::platform::targetName()) == "windows") return programDirectory() + "\\VaAudioRender.ax";
  return programDirectory() + "/../lib/libVaAudioRender.so";
}

}  // namespace va::test
