// The terminal on Linux: standard input in raw mode, keys through poll.
#include "Terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>


namespace va::vaplay {

struct Terminal::SavedMode {
  termios mode{};
};

Terminal::Terminal() : _saved(std::make_unique<SavedMode>()) {
  _status = isatty(STDOUT_FILENO) == 1;
  // If the settings cannot be read, _keys stays false and the destructor does not write back a
  // mode that was never saved.
  if (isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &_saved->mode) == 0) {
    termios raw = _saved->mode;
    // Without ICANON a key arrives without Enter, and without ECHO it is not printed. ISIG is left
    // alone, so Ctrl-C still raises SIGINT.
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    // With both at zero read() returns at once even when nothing is there; the waiting is left to
    // poll().
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    _keys = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
  }
}

Terminal::~Terminal() {
  finish();
  if (_keys) tcsetattr(STDIN_FILENO, TCSANOW, &_saved->mode);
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
      // Each further byte gets 20 ms, so Escape pressed alone is dropped instead of blocking the
      // loop.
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

}  // namespace va::vaplay
