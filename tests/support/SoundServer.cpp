/*
 * Reads the private server's settings from the environment; a variable set to an empty string
 * counts as unset.
 */
#include "SoundServer.h"

#include <cstdlib>

namespace va::test {

bool soundServerConfigured() {
  const char* dir = std::getenv("VA_PULSE_DIR");
  return dir && *dir;
}

std::string soundServerAddress() {
  const char* server = std::getenv("PULSE_SERVER");
  return server && *server ? server : "(PULSE_SERVER not set)";
}

}  // namespace va::test
