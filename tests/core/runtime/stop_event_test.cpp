/*
 * These tests cover an event whose waits are tied to a ticket taken earlier with listen(). A wait
 * ends when the event has been raised since its ticket was taken, and it uses nothing up, so one
 * ticket serves several waits. The order of listen() and raise() decides the result, not the
 * moment wait() is called. The later tests check that a wait can be cancelled, which racing it
 * against other work depends on.
 */
#include "runtime/stop_event.h"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>

#include "core/support/run.h"

namespace bm::runtime {
namespace {

namespace asio = boost::asio;
using bm::test::drain;
using namespace std::chrono_literals;

TEST(StopEvent, ARaiseWakesEveryWaiterAndEveryLaterWaitOfAnEarlierTicket) {
  asio::io_context ctx;
  StopEvent stop;
  auto ticket = stop.listen();
  auto a = asio::co_spawn(ctx, stop.wait(ticket), asio::use_future);
  auto b = asio::co_spawn(ctx, stop.wait(ticket), asio::use_future);
  drain(ctx);
  EXPECT_EQ(a.wait_for(0s), std::future_status::timeout);
  EXPECT_FALSE(stop.raised_since(ticket));
  stop.raise();
  drain(ctx);
  EXPECT_EQ(a.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(b.wait_for(0s), std::future_status::ready);
  // A task that listened before the raise but waits only now: ends at once.
  auto late = asio::co_spawn(ctx, stop.wait(ticket), asio::use_future);
  drain(ctx);
  EXPECT_EQ(late.wait_for(0s), std::future_status::ready);
}

TEST(StopEvent, ARaiseBeforeListeningLeavesNothingBehind) {
  asio::io_context ctx;
  StopEvent stop;
  stop.raise();
  // The ticket is taken after the raise, so that raise does not count for it. Only the second
  // raise below ends the wait.
  auto ticket = stop.listen();
  EXPECT_FALSE(stop.raised_since(ticket));
  auto w = asio::co_spawn(ctx, stop.wait(ticket), asio::use_future);
  drain(ctx);
  EXPECT_EQ(w.wait_for(0s), std::future_status::timeout) << "a loop started after a stop runs";
  stop.raise();
  drain(ctx);
  EXPECT_EQ(w.wait_for(0s), std::future_status::ready);
}

// A wait racing a timer loses without holding the race up, many times over.
asio::awaitable<int> race_timer(StopEvent& stop, StopEvent::Ticket ticket) {
  using namespace asio::experimental::awaitable_operators;
  int timer_wins = 0;
  for (int i = 0; i < 100; ++i) {
    // The timer has already expired when the race starts, so it should win each round, while
    // nothing raises the event.
    asio::steady_timer timer(co_await asio::this_coro::executor, 0ms);
    auto waited = timer.async_wait(asio::use_awaitable);
    auto stopped = stop.wait(ticket);
    // The || operator cancels the loser and then waits for it to finish before it returns. A wait
    // that ignored cancellation would leave the first round hanging here. Index 0 is the left
    // operand, the timer.
    auto first = co_await (std::move(waited) || std::move(stopped));
    if (first.index() == 0) ++timer_wins;
  }
  co_return timer_wins;
}

TEST(StopEvent, AWaitIsCancelledWhenItLosesARace) {
  asio::io_context ctx;
  StopEvent stop;
  auto wins = asio::co_spawn(ctx, race_timer(stop, stop.listen()), asio::use_future);
  // The run is bounded, so a race that hangs fails at the next line instead of blocking the test
  // binary.
  ctx.run_for(5s);
  ASSERT_EQ(wins.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(wins.get(), 100);
}

// A cancelled wait ends at once without an exception and is no stop: the
// event was not raised, and a later raise still reaches a later wait.
TEST(StopEvent, ACancelledWaitEndsQuietlyAndIsNoStop) {
  asio::io_context ctx;
  StopEvent stop;
  auto ticket = stop.listen();
  asio::cancellation_signal cancel;
  // The slot travels with the completion token, and co_spawn connects it to the coroutine.
  // Terminal cancellation, emitted below, is the kind such a coroutine accepts by default.
  auto w = asio::co_spawn(ctx, stop.wait(ticket),
                          asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
  drain(ctx);
  ASSERT_EQ(w.wait_for(0s), std::future_status::timeout);
  cancel.emit(asio::cancellation_type::terminal);
  drain(ctx);
  ASSERT_EQ(w.wait_for(0s), std::future_status::ready);
  EXPECT_NO_THROW(w.get());
  EXPECT_FALSE(stop.raised_since(ticket));
  // The same ticket is used again on purpose: had the cancellation been recorded as a raise, this
  // wait would end at once.
  auto later = asio::co_spawn(ctx, stop.wait(ticket), asio::use_future);
  drain(ctx);
  EXPECT_EQ(later.wait_for(0s), std::future_status::timeout);
  stop.raise();
  drain(ctx);
  EXPECT_EQ(later.wait_for(0s), std::future_status::ready);
}

}  // namespace
}  // namespace bm::runtime
