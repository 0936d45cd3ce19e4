// The terminal on Linux: standard input in raw mode while the player is in
// the terminal's foreground process group, keys through poll.
#include "Terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace va::vaplay {

namespace {

// Shared with the Ctrl-Z handler, which must give the terminal back as it
// was before the process stops: a stopped player must not leave the shell
// without echo.
termios savedMode{};
volatile sig_atomic_t rawModeSet = 0;

void onStop(int) {
  if (rawModeSet) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
    rawModeSet = 0;
  }
  // Stops here; the next readKey in the foreground sets raw mode again.
  kill(getpid(), SIGSTOP);
}

bool inForeground(int fd) { return tcgetpgrp(fd) == getpgrp(); }

}  // namespace

struct Terminal::SavedMode {
  struct sigaction stopAction {};
};

Terminal::Terminal() : _saved(std::make_unique<SavedMode>()) {
  _status = isatty(STDOUT_FILENO) == 1;
  _keys = isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &savedMode) == 0;
  if (!_keys) return;
  struct sigaction stop {};
  stop.sa_handler = onStop;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, &_saved->stopAction);
}

Terminal::~Terminal() {
  finish();
  if (!_keys) return;
  sigaction(SIGTSTP, &_saved->stopAction, nullptr);
  if (rawModeSet) tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
  rawModeSet = 0;
}

bool Terminal::showsStatus() const { return _status && inForeground(STDOUT_FILENO); }

int Terminal::columns() const {
  winsize size{};
  return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

std::optional<Key> Terminal::readKey(int timeoutMs) {
  if (!_keys) return std::nullopt;
  // In the background the terminal belongs to someone else: a read or a
  // mode change there would stop the player (SIGTTIN, SIGTTOU).
  if (!inForeground(STDIN_FILENO)) {
    poll(nullptr, 0, timeoutMs);
    return std::nullopt;
  }
  if (!rawModeSet) {
    termios raw = savedMode;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
      poll(nullptr, 0, timeoutMs);
      return std::nullopt;
    }
    rawModeSet = 1;
  }
  pollfd in{STDIN_FILENO, POLLIN, 0};
  if (poll(&in, 1, timeoutMs) <= 0) return std::nullopt;
  unsigned char c = 0;
  if (read(STDIN_FILENO, &c, 1) != 1) return std::nullopt;
  if (c != 0x1B) return keyOfCharacter(c);
  // Arrow keys arrive as ESC [ A..D; an Esc alone quits.
  unsigned char sequence[2] = {};
  if (poll(&in, 1, 20) <= 0 || read(STDIN_FILENO, &sequence[0], 1) != 1) return Key::Quit;
  if (sequence[0] != '[') return std::nullopt;
  if (poll(&in, 1, 20) <= 0 || read(STDIN_FILENO, &sequence[1], 1) != 1) return std::nullopt;
  switch (sequence[1]) {
    case 'A': return Key::Faster;
    case 'B': return Key::Slower;
    case 'C': return Key::Right;
    case 'D': return Key::Left;
    default: return std::nullopt;
  }
}

}  // namespace va::vaplay
