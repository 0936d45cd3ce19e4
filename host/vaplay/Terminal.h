// The player's terminal: keys read one at a time without echo while it
// plays, and one status line rewritten in place, cut to the terminal's
// width. Restores the terminal's settings when it goes away. On Linux it
// takes the terminal only while the player is in its foreground process
// group: in the background it neither reads keys nor changes the mode nor
// shows the status line, and after Ctrl-Z and fg it takes the keys again.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace va::vaplay {

enum class Key { Pause, Left, Right, Faster, Slower, MuchFaster, MuchSlower, NormalRate, Plus, Minus, Mute, Quit };

// The key a character stands for, on every target (arrows come apart).
std::optional<Key> keyOfCharacter(int c);

class Terminal {
 public:
  Terminal();
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Keys come only when standard input is a terminal.
  bool interactive() const { return _keys; }
  // The status line is shown only when standard output is a terminal (in
  // the foreground).
  bool showsStatus() const;
  // Waits at most timeoutMs for a key.
  std::optional<Key> readKey(int timeoutMs);
  void status(const std::string& line);
  // A line of its own on standard output, above the status line.
  void line(const std::string& text);
  // A line on standard error, the status line cleared first.
  void warning(const std::string& text);
  // Ends the status line so later output starts on a line of its own.
  void finish();

 private:
  // The terminal's width in columns, 0 when unknown.
  int columns() const;
  bool _keys = false;
  bool _status = false;
  bool _statusShown = false;
  struct SavedMode;  // the console's settings before, per target
  std::unique_ptr<SavedMode> _saved;
};

}  // namespace va::vaplay
