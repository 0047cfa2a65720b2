#pragma once

#include <cassert>
#include <utility>
#include <variant>

#include "drive/fs/fs_error.h"

namespace bm::drive {

// Either a value or the file-system error kind that the WebDAV handler
// answers with.
template <class T>
class [[nodiscard]] FsResult {
 public:
  FsResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  FsResult(FsError error) : v_(std::in_place_index<1>, error) {}       // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & {
    assert(ok());
    return std::get<0>(v_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(v_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(v_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  FsError error() const {
    assert(!ok());
    return std::get<1>(v_);
  }

 private:
  std::variant<T, FsError> v_;
};

}  // namespace bm::drive
