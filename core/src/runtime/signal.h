#pragma once

#include <boost/asio/awaitable.hpp>
#include <deque>
#include <mutex>

#include "runtime/async_lock.h"

namespace bm::runtime {

// A wake-up signal between tasks: notify() wakes the longest-waiting task in
// wait(), or, when none waits, leaves one permit behind so that the next
// wait() returns at once. Several notifications without a waiter leave a
// single permit. Thread-safe; waiting never holds up a worker thread.
class Signal {
 public:
  void notify();
  // Wakes every task waiting now and leaves one permit for the next wait: a
  // stop that must reach a waiter whether or not it is waiting yet.
  void notify_all();
  boost::asio::awaitable<void> wait();

 private:
  std::mutex m_;
  bool permit_ = false;
  std::deque<LockWaiter> waiters_;
};

}  // namespace bm::runtime
