/*
 * Implements the pacing clock on std::chrono::steady_clock, so changes of the wall clock do not
 * shift deadlines.
 */
#include "ratelimit/clock.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace bm::ratelimit {
namespace {

class SteadyClock final : public Clock {
 public:
  Instant now() const override { return std::chrono::steady_clock::now(); }
  boost::asio::awaitable<void> sleep_until(Instant deadline) override {
    // The timer lives in the coroutine frame and so outlasts the wait.
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
    timer.expires_at(deadline);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
};

}  // namespace

std::shared_ptr<Clock> steady_clock() {
  // Built on the first call and then shared by all callers.
  static const std::shared_ptr<Clock> clock = std::make_shared<SteadyClock>();
  return clock;
}

}  // namespace bm::ratelimit
