/*
 * Waits on the steady clock through an asio timer, and lets such a wait race a stop event, telling
 * the caller which of the two ended it.
 */
#include "loops/loop_timer.h"

#include <boost/asio/steady_timer.hpp>

namespace bm::loops {

namespace asio = boost::asio;

namespace {

class SteadyLoopTimer final : public LoopTimer {
 public:
  Clock::time_point now() override { return Clock::now(); }
  asio::awaitable<void> sleep(std::chrono::seconds duration) override {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
  }
};

}  // namespace

std::shared_ptr<LoopTimer> steady_loop_timer() { return std::make_shared<SteadyLoopTimer>(); }

asio::awaitable<bool> pause_or_stop(LoopTimer& timer, std::chrono::seconds duration,
                                    runtime::StopEvent& stop, runtime::StopEvent::Ticket ticket) {
  using namespace asio::experimental::awaitable_operators;
  if (stop.raised_since(ticket)) co_return true;
  if (duration.count() <= 0) co_return false;
  auto paused = timer.sleep(duration);
  auto stopped = stop.wait(ticket);
  auto first = co_await (std::move(paused) || std::move(stopped));
  // Index 0 is the finished sleep and index 1 the stop, after the order of the operands above;
  // swapping them would invert the answer.
  co_return first.index() == 1;
}

}  // namespace bm::loops
