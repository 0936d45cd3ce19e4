// An owned auto-reset event, unnamed and created non-signalled.
#pragma once

#include "platform.h"

class Event {
 public:
  Event() = default;
  ~Event() { close(); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  // False when the system cannot make one; the event stays absent.
  bool create() {
    close();
    _handle = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return _handle != nullptr;
  }
  void close() {
    if (_handle) CloseHandle(_handle);
    _handle = nullptr;
  }
  void set() {
    if (_handle) SetEvent(_handle);
  }
  void reset() {
    if (_handle) ResetEvent(_handle);
  }
  HANDLE handle() const { return _handle; }
  explicit operator bool() const { return _handle != nullptr; }

 private:
  HANDLE _handle = nullptr;
};
