#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "ratelimit/clock.h"

namespace bm::ratelimit {

// The time that `bytes` take at `rate` bytes per second (rate > 0), rounded
// to the nearest nanosecond (ties to even); below 2^-31 s it is zero. A wait
// too long for the clock's range saturates at the longest duration.
std::chrono::nanoseconds pacing_wait(uint64_t bytes, uint64_t rate);

// `at` plus `wait`, saturating at the clock's last instant instead of
// overflowing.
Instant saturating_add(Instant at, std::chrono::nanoseconds wait);

// A byte-rate pacer by reservation: each caller reserves the next stretch of
// time that its bytes take at the rate and waits until the stretch ends.
// Nothing is saved up while idle; there is no burst. Thread-safe; shared by
// every transfer in one direction of an instance.
class RateLimiter {
 public:
  explicit RateLimiter(std::shared_ptr<Clock> clock = steady_clock()) : clock_(std::move(clock)) {}

  // Bytes per second; 0 means unlimited.
  uint64_t rate() const { return rate_.load(std::memory_order_relaxed); }
  // Stores the rate and forgets the schedule built at the old one; calls
  // already waiting keep their wait.
  void set_rate(uint64_t rate);

  // Reserves the stretch for `bytes` and returns its end, or none when the
  // call need not wait at all (0 bytes or unlimited; nothing is changed then).
  std::optional<Instant> reserve(uint64_t bytes);
  // Reserves and then sleeps until the end of the stretch, holding no lock.
  // A call abandoned while it sleeps keeps its stretch.
  boost::asio::awaitable<void> acquire(uint64_t bytes);

  // The earliest start of the next paced transfer; none means now.
  std::optional<Instant> next_free() const;

 private:
  std::shared_ptr<Clock> clock_;
  std::atomic<uint64_t> rate_{0};
  mutable std::mutex mutex_;
  std::optional<Instant> next_free_;
};

}  // namespace bm::ratelimit
