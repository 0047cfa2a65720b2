#pragma once

#include <cassert>
#include <utility>
#include <variant>

namespace bm {

// Either a value or an error of type E. Functions that can fail return this
// (through Result or a module's own error kind) instead of throwing; callers
// test ok() before taking the value.
template <class T, class E>
class [[nodiscard]] Either {
 public:
  Either(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT
  Either(E error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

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

  const E& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  E&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

 private:
  std::variant<T, E> v_;
};

}  // namespace bm
