// The console on Windows: keys through the C runtime's console functions,
// the status line through the console's terminal sequences.
#include <conio.h>
#include <io.h>

#include <cstdio>

#include "Terminal.h"
#include "platform.h"

namespace va::vaplay {

struct Terminal::SavedMode {
  HANDLE output = nullptr;
  DWORD mode = 0;
  bool changed = false;
};

Terminal::Terminal() : _saved(std::make_unique<SavedMode>()) {
  _status = _isatty(_fileno(stdout)) != 0;
  _keys = _isatty(_fileno(stdin)) != 0;
  _saved->output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (_status && GetConsoleMode(_saved->output, &_saved->mode))
    _saved->changed = SetConsoleMode(_saved->output, _saved->mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

Terminal::~Terminal() {
  finish();
  if (_saved->changed) SetConsoleMode(_saved->output, _saved->mode);
}

std::optional<Key> Terminal::readKey(int timeoutMs) {
  if (!_keys) return std::nullopt;
  for (int waited = 0; !_kbhit(); waited += 10) {
    if (waited >= timeoutMs) return std::nullopt;
    Sleep(10);
  }
  const int c = _getch();
  switch (c) {
    case 0:
    case 0xE0:
      // Arrow keys arrive as a prefix and a scan code.
      switch (_getch()) {
        case 72: return Key::Faster;
        case 80: return Key::Slower;
        case 77: return Key::Right;
        case 75: return Key::Left;
        default: return std::nullopt;
      }
    default: return keyOfCharacter(c);
  }
}

bool Terminal::showsStatus() const { return _status; }

int Terminal::columns() const {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(_saved->output, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace va::vaplay
