// ComPtr<T>: one counted reference to a COM object, released when the
// pointer goes away. Every reference the filters hold lives in one of these.
#pragma once

#include <cstddef>
#include <utility>

#include "platform.h"

template <class T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  // Takes a reference of its own; use attach() to adopt one the caller owns.
  explicit ComPtr(T* p) noexcept : _p(p) {
    if (_p) _p->AddRef();
  }
  ComPtr(const ComPtr& other) noexcept : ComPtr(other._p) {}
  ComPtr(ComPtr&& other) noexcept : _p(std::exchange(other._p, nullptr)) {}
  ~ComPtr() { reset(); }

  // Copy first, then swap: the new reference is taken before the old one is
  // dropped, so self-assignment and aliasing chains stay alive.
  ComPtr& operator=(const ComPtr& other) noexcept {
    ComPtr(other).swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    ComPtr(std::move(other)).swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  // Drops the reference; the member is null before Release runs, so a
  // destructor that reaches back into this pointer sees it empty.
  void reset() noexcept {
    if (T* old = std::exchange(_p, nullptr)) old->Release();
  }
  // Holds p with a reference of its own (AddRef), dropping the old one.
  void reset(T* p) noexcept { ComPtr(p).swap(*this); }

  // Adopts a reference the caller already owns (no AddRef).
  void attach(T* p) noexcept {
    reset();
    _p = p;
  }
  // Hands the reference to the caller (no Release).
  [[nodiscard]] T* detach() noexcept { return std::exchange(_p, nullptr); }

  // For out parameters: releases what is held first, so filling the same
  // pointer twice leaks nothing.
  [[nodiscard]] T** put() noexcept {
    reset();
    return &_p;
  }
  [[nodiscard]] void** putVoid() noexcept { return reinterpret_cast<void**>(put()); }

  T* get() const noexcept { return _p; }
  T* operator->() const noexcept { return _p; }
  T& operator*() const noexcept { return *_p; }
  explicit operator bool() const noexcept { return _p != nullptr; }

  // Hands out a new reference, as COM getters do (null is fine).
  HRESULT copyTo(T** out) const noexcept {
    if (!out) return E_POINTER;
    *out = _p;
    if (_p) _p->AddRef();
    return S_OK;
  }

  // QueryInterface with an explicit IID (there is no __uuidof on Linux); out
  // is emptied first and stays null on failure.
  template <class U>
  HRESULT queryInterface(REFIID iid, ComPtr<U>& out) const noexcept {
    if (!_p) {
      out.reset();
      return E_POINTER;
    }
    return _p->QueryInterface(iid, out.putVoid());
  }

  void swap(ComPtr& other) noexcept { std::swap(_p, other._p); }

  friend bool operator==(const ComPtr& a, const ComPtr& b) noexcept { return a._p == b._p; }
  friend bool operator==(const ComPtr& a, std::nullptr_t) noexcept { return a._p == nullptr; }

 private:
  T* _p = nullptr;
};
