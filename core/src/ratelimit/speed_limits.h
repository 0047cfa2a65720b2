#pragma once

#include <cstdint>
#include <memory>

#include "ratelimit/rate_limiter.h"

namespace bm::ratelimit {

// The download and upload caps of one instance, shared by every client of
// the instance. The limiters are never replaced, only their rates change, so
// every holder sees a change at once.
class SpeedLimits {
 public:
  explicit SpeedLimits(std::shared_ptr<Clock> clock = steady_clock()) : down(clock), up(clock) {}

  RateLimiter down;
  RateLimiter up;

  // Sets both caps from kilobytes (1024 bytes) per second, 0 unlimited. A
  // value whose product does not fit in 64 bits gives the largest rate.
  void set(uint64_t down_kbs, uint64_t up_kbs);
};

// kbs * 1024, saturating at the largest 64-bit value.
uint64_t kbs_to_rate(uint64_t kbs);

}  // namespace bm::ratelimit
