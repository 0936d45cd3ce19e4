// The status line and lines above it, on both targets: the terminal is
// asked to clear to the end of the line (ANSI).
#include <cstdio>
#include <string>

#include "Terminal.h"

namespace va::vaplay {

std::optional<Key> keyOfCharacter(int c) {
  switch (c) {
    case ' ': case 'p': case 'P': return Key::Pause;
    case ']': return Key::Faster;
    case '[': return Key::Slower;
    case '}': return Key::MuchFaster;
    case '{': return Key::MuchSlower;
    case 0x7F: case 0x08: return Key::NormalRate;  // Backspace
    case '+': case '=': case '0': case '*': return Key::Plus;
    case '-': case '_': case '9': case '/': return Key::Minus;
    case 'm': case 'M': return Key::Mute;
    case 'q': case 'Q': case 0x1B: return Key::Quit;  // Esc alone
    default: return std::nullopt;
  }
}

void Terminal::status(const std::string& line) {
  if (!showsStatus()) return;
  // One column short of the width: a line that fills it wraps on some
  // terminals.
  const int width = columns();
  const std::string shown = width > 1 && line.size() >= std::size_t(width) ? line.substr(0, std::size_t(width - 1)) : line;
  std::fprintf(stdout, "\r%s\033[K", shown.c_str());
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
