#pragma once

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "runtime/async_lock.h"

namespace bm::runtime {

// A value and the async read-write lock that guards it, in one: the value is
// reached only through a guard, so it is never read or changed without its
// lock. A read guard gives a const view and shares the lock with other
// readers; a write guard gives a mutable view and holds the lock alone. The
// lock is released when the guard is destroyed or released; a guard must not
// outlive its Guarded, and its view must not be used after release().
// Waiting for the lock suspends the task and never holds up a worker thread;
// the lock's fairness rules are AsyncRwLock's.
template <class T>
class Guarded {
 public:
  // A held lock and the view it gives: `V` is `const T` for a reader and `T`
  // for the writer.
  template <class V>
  class [[nodiscard]] Guard {
   public:
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) noexcept = default;

    V& operator*() const { return *value_; }
    V* operator->() const { return value_; }
    // Releases the lock before the guard goes out of scope.
    void release() {
      lock_.release();
      value_ = nullptr;
    }

   private:
    friend class Guarded;
    Guard(AsyncRwGuard lock, V* value) : lock_(std::move(lock)), value_(value) {}
    AsyncRwGuard lock_;
    V* value_;
  };
  using ReadGuard = Guard<const T>;
  using WriteGuard = Guard<T>;

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Waits for a shared hold of the lock.
  boost::asio::awaitable<ReadGuard> read() const {
    AsyncRwGuard lock = co_await lock_.read();
    co_return ReadGuard(std::move(lock), &value_);
  }
  // Waits for the lock alone.
  boost::asio::awaitable<WriteGuard> write() {
    AsyncRwGuard lock = co_await lock_.write();
    co_return WriteGuard(std::move(lock), &value_);
  }
  // A copy of the value, taken under the read lock.
  boost::asio::awaitable<T> get() const {
    ReadGuard guard = co_await read();
    T copy = *guard;
    co_return copy;
  }
  // Replaces the value under the write lock.
  boost::asio::awaitable<void> set(T value) {
    WriteGuard guard = co_await write();
    *guard = std::move(value);
  }

 private:
  mutable AsyncRwLock lock_;
  T value_{};
};

}  // namespace bm::runtime
