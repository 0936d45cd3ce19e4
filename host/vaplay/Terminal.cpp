#include "Terminal.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>

namespace va::vaplay {

Terminal::Terminal() {
  _status = isatty(STDOUT_FILENO) == 1;
  if (isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &_saved) == 0) {
    termios raw = _saved;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    _keys = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
}

Terminal::~Terminal() {
  finish();
  if (_keys) tcsetattr(STDIN_FILENO, TCSANOW, &_saved);
}

std::optional<Key> Terminal::readKey(int timeoutMs) {
  if (!_keys) return std::nullopt;
  pollfd in{STDIN_FILENO, POLLIN, 0};
  if (poll(&in, 1, timeoutMs) <= 0) return std::nullopt;
  unsigned char c = 0;
  if (read(STDIN_FILENO, &c, 1) != 1) return std::nullopt;
  switch (c) {
    case ' ': return Key::Space;
    case '+': case '=': return Key::Plus;
    case '-': case '_': return Key::Minus;
    case 'q': case 'Q': return Key::Quit;
    case 0x1B: {
      // Arrow keys arrive as ESC [ A..D.
      unsigned char sequence[2] = {};
      if (poll(&in, 1, 20) <= 0 || read(STDIN_FILENO, &sequence[0], 1) != 1 || sequence[0] != '[') return std::nullopt;
      if (poll(&in, 1, 20) <= 0 || read(STDIN_FILENO, &sequence[1], 1) != 1) return std::nullopt;
      switch (sequence[1]) {
        case 'A': return Key::Up;
        case 'B': return Key::Down;
        case 'C': return Key::Right;
        case 'D': return Key::Left;
        default: return std::nullopt;
      }
    }
    default: return std::nullopt;
  }
}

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

void Terminal::finish() {
  if (!_statusShown) return;
  std::fputc('\n', stdout);
  std::fflush(stdout);
  _statusShown = false;
}

}  // namespace va::vaplay
