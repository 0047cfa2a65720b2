#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "runtime/async_lock.h"

namespace bm::client {

// A single-value broadcast cell of an optional text: the storage's content
// cache key as the server last gave it. Every write replaces the value and
// wakes every receiver, also when the new value equals the old one. The cell
// is the sending side: once it is destroyed (its client is gone) the watch is
// closed and every receiver learns so. Thread-safe.
class CacheKeyWatch {
 private:
  struct State;

 public:
  class Receiver;

  CacheKeyWatch() = default;
  CacheKeyWatch(const CacheKeyWatch&) = delete;
  CacheKeyWatch& operator=(const CacheKeyWatch&) = delete;
  ~CacheKeyWatch();

  std::optional<std::string> get() const;
  void set(std::optional<std::string> value);
  // A receiver that has seen the current value.
  Receiver subscribe();

  class Receiver {
   public:
    // The current value, marking it seen.
    std::optional<std::string> borrow_and_mark();
    // Completes once a write happened after the last value this receiver
    // saw (at once when one already did), giving true; gives false once the
    // watch is closed and no unseen write is left.
    boost::asio::awaitable<bool> changed();

   private:
    friend class CacheKeyWatch;
    Receiver(std::shared_ptr<CacheKeyWatch::State> state, uint64_t seen)
        : state_(std::move(state)), seen_(seen) {}
    std::shared_ptr<CacheKeyWatch::State> state_;
    uint64_t seen_;
  };

 private:
  struct State {
    mutable std::mutex m;
    std::optional<std::string> value;
    uint64_t version = 0;
    bool closed = false;
    std::vector<runtime::LockWaiter> waiters;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace bm::client
