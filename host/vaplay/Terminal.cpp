// The status line and lines above it, on both targets: the terminal is
// asked to clear to the end of the line (ANSI).
#include <cstdio>

#include "Terminal.h"

namespace va::vaplay {

void Terminal::status(const std::string& line) {
  if (!_status) return;
  std::fprintf(stdout, "\r%s\033[K", line.c_str());
  std::fflush(stdout);
  _statusShown = true;
}

void Terminal::line(const std::string& text) {
  // The status line is cleared first and comes back with the next status.
  std::fprintf(stdout, _statusShown ? "\r\033[K%s\n" : "%s\n", text.c_str());
  std::fflush(stdout);
  _statusShown = false;
}

void Terminal::warning(const std::string& text) {
  if (_statusShown) {
    std::fputs("\r\033[K", stdout);
    std::fflush(stdout);
    _statusShown = false;
  }
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

void Terminal::finish() {
  if (!_statusShown) return;
  std::fputc('\n', stdout);
  std::fflush(stdout);
  _statusShown = false;
}

}  // namespace va::vaplay
