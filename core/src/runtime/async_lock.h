#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <mutex>
#include <utility>

namespace bm::runtime {

// Awaitable locks for state shared between tasks: waiting for one suspends the
// task and never holds up a worker thread. Waiters are served first come,
// first served. Take them with co_await lock.lock() (or read()/write()); the
// returned guard releases on destruction. A lock that is free (and has no
// waiters) is taken at once without suspending the task; a waiter is resumed
// later on its own executor, never inside the task that released the lock.

// A task waiting for a lock: the executor it runs on and how to resume it.
struct LockWaiter {
  boost::asio::any_io_executor executor;
  boost::asio::any_completion_handler<void()> handler;
};

// Resumes a waiter later on its own executor, never inside the caller.
inline void complete_later(LockWaiter w) { boost::asio::post(w.executor, std::move(w.handler)); }

class AsyncMutex;
class AsyncRwLock;

class [[nodiscard]] AsyncMutexGuard {
 public:
  AsyncMutexGuard() = default;
  explicit AsyncMutexGuard(AsyncMutex* m) : m_(m) {}
  AsyncMutexGuard(AsyncMutexGuard&& o) noexcept : m_(std::exchange(o.m_, nullptr)) {}
  AsyncMutexGuard& operator=(AsyncMutexGuard&& o) noexcept;
  ~AsyncMutexGuard() { release(); }
  void release();

 private:
  AsyncMutex* m_ = nullptr;
};

class AsyncMutex {
 public:
  boost::asio::awaitable<AsyncMutexGuard> lock();
  // Takes the lock without waiting when it is free.
  bool try_lock();
  void unlock();

 private:
  using Waiter = LockWaiter;
  void enqueue(Waiter w);

  std::mutex m_;
  bool locked_ = false;
  std::deque<Waiter> waiters_;
};

class [[nodiscard]] AsyncRwGuard {
 public:
  AsyncRwGuard() = default;
  AsyncRwGuard(AsyncRwLock* l, bool writer) : l_(l), writer_(writer) {}
  AsyncRwGuard(AsyncRwGuard&& o) noexcept : l_(std::exchange(o.l_, nullptr)), writer_(o.writer_) {}
  AsyncRwGuard& operator=(AsyncRwGuard&& o) noexcept;
  ~AsyncRwGuard() { release(); }
  void release();

 private:
  AsyncRwLock* l_ = nullptr;
  bool writer_ = false;
};

// Many readers or one writer. A waiting writer holds back readers that come
// after it, so writers are not starved.
class AsyncRwLock {
 public:
  boost::asio::awaitable<AsyncRwGuard> read();
  boost::asio::awaitable<AsyncRwGuard> write();
  void unlock_read();
  void unlock_write();

 private:
  using Waiter = LockWaiter;
  struct Pending {
    bool writer;
    Waiter handler;
  };
  void enqueue(bool writer, Waiter w);
  // Takes the lock when it is free and nobody waits; false otherwise.
  bool try_take(bool writer);
  void wake_locked(std::unique_lock<std::mutex>& g);

  std::mutex m_;
  int readers_ = 0;
  bool writer_ = false;
  std::deque<Pending> waiters_;
};

}  // namespace bm::runtime
