#pragma once

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "runtime/async_lock.h"

namespace bm::runtime {

// A value and the async mutex that guards it, in one: the value is reached
// only through a guard, which holds the mutex alone until it is destroyed or
// released. For state whose every use changes it or must not overlap another
// use (the running drive server: a mount holds it while gio runs). Waiting
// suspends the task and never holds up a worker thread; waiters are served
// first come, first served. A guard must not outlive its Locked.
template <class T>
class Locked {
 public:
  class [[nodiscard]] Guard {
   public:
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) noexcept = default;

    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    // Releases the mutex before the guard goes out of scope.
    void release() {
      lock_.release();
      value_ = nullptr;
    }

   private:
    friend class Locked;
    Guard(AsyncMutexGuard lock, T* value) : lock_(std::move(lock)), value_(value) {}
    AsyncMutexGuard lock_;
    T* value_;
  };

  Locked() = default;
  explicit Locked(T value) : value_(std::move(value)) {}
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

  // Waits for the mutex.
  boost::asio::awaitable<Guard> lock() {
    AsyncMutexGuard lock = co_await mutex_.lock();
    co_return Guard(std::move(lock), &value_);
  }

 private:
  AsyncMutex mutex_;
  T value_{};
};

}  // namespace bm::runtime
