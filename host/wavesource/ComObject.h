// Making a reference-counted COM object without a bare new at the call site:
// the object is handed straight to a ComPtr, whose reference is its first.
#pragma once

#include <memory>
#include <new>
#include <utility>

#include "ComPtr.h"

namespace va::host {

// I must be an interface T implements; null when memory runs out.
template <class T, class I, class... Args>
ComPtr<I> makeComObject(Args&&... args) {
  std::unique_ptr<T> object(new (std::nothrow) T(std::forward<Args>(args)...));
  if (!object) return {};
  return ComPtr<I>(static_cast<I*>(object.release()));
}

}  // namespace va::host
