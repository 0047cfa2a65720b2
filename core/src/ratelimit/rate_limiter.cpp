/*
 * Paces transfers through one shared moment, the end of the last booking. reserve() places each
 * request after that moment and moves it on under the mutex; acquire() then sleeps with the mutex
 * released, so others can book meanwhile.
 */
#include "ratelimit/rate_limiter.h"

#include <cmath>
#include <limits>

namespace bm::ratelimit {

std::chrono::nanoseconds pacing_wait(uint64_t bytes, uint64_t rate) {
  using std::chrono::nanoseconds;
  // `rate` must not be 0; reserve() filters that out. 1048576 bytes at 524288 per second give 2 s.
  double seconds = static_cast<double>(bytes) / static_cast<double>(rate);
  if (seconds < std::ldexp(1.0, -31)) return nanoseconds(0);
  double ns = std::nearbyint(seconds * 1e9);
  // 2^63 is exactly representable; anything at or above it does not fit.
  if (ns >= std::ldexp(1.0, 63)) return nanoseconds::max();
  return nanoseconds(static_cast<int64_t>(ns));
}

Instant saturating_add(Instant at, std::chrono::nanoseconds wait) {
  auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch());
  if (wait.count() > 0 &&
      since_epoch.count() > std::numeric_limits<int64_t>::max() - wait.count()) {
    return Instant::max();
  }
  return at + std::chrono::duration_cast<Instant::duration>(wait);
}

void RateLimiter::set_rate(uint64_t rate) {
  rate_.store(rate, std::memory_order_relaxed);
  std::lock_guard g(mutex_);
  // Forgets the booked time, so new requests start from now; callers already asleep keep their old
  // deadlines.
  next_free_.reset();
}

std::optional<Instant> RateLimiter::reserve(uint64_t bytes) {
  uint64_t r = rate();
  if (bytes == 0 || r == 0) return std::nullopt;
  std::lock_guard g(mutex_);
  Instant now = clock_->now();
  // Idle time earns no credit. At 100 bytes per second, two simultaneous requests of 100 bytes end
  // after 1 s and 2 s.
  Instant start = (next_free_ && *next_free_ > now) ? *next_free_ : now;
  Instant end = saturating_add(start, pacing_wait(bytes, r));
  next_free_ = end;
  return end;
}

boost::asio::awaitable<void> RateLimiter::acquire(uint64_t bytes) {
  std::optional<Instant> end = reserve(bytes);
  if (!end) co_return;
  co_await clock_->sleep_until(*end);
}

std::optional<Instant> RateLimiter::next_free() const {
  std::lock_guard g(mutex_);
  return next_free_;
}

}  // namespace bm::ratelimit
