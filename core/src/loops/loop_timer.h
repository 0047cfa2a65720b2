#pragma once

// The clock and the pauses of a storage's long-lived loops, and the two ways
// a loop waits: a pause that the storage's stop cuts short, and an operation
// that the stop abandons.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "runtime/stop_event.h"

namespace bm::loops {

// Where the loops take the time from and how they pause; tests give one
// that records the pauses instead of sitting through them.
class LoopTimer {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~LoopTimer() = default;
  virtual Clock::time_point now() = 0;
  // Waits `duration`. Must be cancellable: a cancelled pause ends early (by
  // an exception), so a stop can cut it short.
  virtual boost::asio::awaitable<void> sleep(std::chrono::seconds duration) = 0;
};

// The steady clock and an asio timer.
std::shared_ptr<LoopTimer> steady_loop_timer();

// Pauses `duration` unless the stop is raised since `ticket` first; true
// when the stop came (at once when it came before the call). A pause of 0
// only asks whether the stop came.
boost::asio::awaitable<bool> pause_or_stop(LoopTimer& timer, std::chrono::seconds duration,
                                           runtime::StopEvent& stop,
                                           runtime::StopEvent::Ticket ticket);

namespace detail {

// The channel carries an optional: it must be able to make an empty value.
template <class T>
using Delivery = boost::asio::experimental::concurrent_channel<void(boost::system::error_code,
                                                                    std::optional<T>)>;

template <class T>
boost::asio::awaitable<void> deliver(std::shared_ptr<Delivery<T>> channel,
                                     boost::asio::awaitable<T> operation) {
  std::optional<T> value(co_await std::move(operation));
  channel->try_send(boost::system::error_code{}, std::move(value));
}

}  // namespace detail

// Awaits `operation` unless the stop is raised since `ticket` first: its
// result, or none when the stop came. The operation runs as a task of its
// own that must own everything it uses: an abandoned request runs on to its
// own end (its time limit) and its late result is dropped, since a request
// in flight cannot be cut short.
template <class T>
boost::asio::awaitable<std::optional<T>> unless_stopped(boost::asio::awaitable<T> operation,
                                                        runtime::StopEvent& stop,
                                                        runtime::StopEvent::Ticket ticket) {
  using namespace boost::asio::experimental::awaitable_operators;
  if (stop.raised_since(ticket)) co_return std::nullopt;
  auto executor = co_await boost::asio::this_coro::executor;
  auto channel = std::make_shared<detail::Delivery<T>>(executor, 1);
  auto task = detail::deliver<T>(channel, std::move(operation));
  boost::asio::co_spawn(executor, std::move(task), boost::asio::detached);
  auto received = channel->async_receive(boost::asio::use_awaitable);
  auto stopped = stop.wait(ticket);
  auto first = co_await (std::move(received) || std::move(stopped));
  if (first.index() == 0) co_return std::move(std::get<0>(first));
  co_return std::nullopt;
}

}  // namespace bm::loops
