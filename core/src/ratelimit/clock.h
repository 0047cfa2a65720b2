#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>

namespace bm::ratelimit {

using Instant = std::chrono::steady_clock::time_point;

// The monotonic clock and timer that pacing uses; tests put a fake in.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant now() const = 0;
  // Completes at `deadline` (at once when it has passed) on the caller's
  // executor, without blocking a thread.
  virtual boost::asio::awaitable<void> sleep_until(Instant deadline) = 0;
};

// The process's steady clock with an Asio timer.
std::shared_ptr<Clock> steady_clock();

}  // namespace bm::ratelimit
