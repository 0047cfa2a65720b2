#pragma once

#include <cassert>
#include <optional>
#include <utility>
#include <variant>

#include "error/core_error.h"

namespace bm {

// Either a value or a CoreError. Functions that can fail return this instead
// of throwing; callers test ok() before taking the value.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}          // NOLINT
  Result(CoreError error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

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

  const CoreError& error() const& {
    assert(!ok());
    return std::get<1>(v_);
  }
  CoreError&& error() && {
    assert(!ok());
    return std::get<1>(std::move(v_));
  }

 private:
  std::variant<T, CoreError> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(CoreError error) : e_(std::move(error)) {}  // NOLINT

  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  const CoreError& error() const& {
    assert(!ok());
    return *e_;
  }
  CoreError&& error() && {
    assert(!ok());
    return std::move(*e_);
  }

 private:
  std::optional<CoreError> e_;
};

using Status = Result<void>;

}  // namespace bm
