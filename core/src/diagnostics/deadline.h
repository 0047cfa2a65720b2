#pragma once

// Awaiting an operation under a deadline without waiting for it to give up.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace bm::diagnostics {

namespace detail {

template <class T>
using ResultChannel =
    boost::asio::experimental::concurrent_channel<void(boost::system::error_code, T)>;

template <class T>
boost::asio::awaitable<void> deliver(std::shared_ptr<ResultChannel<T>> channel,
                                     boost::asio::awaitable<T> operation) {
  T value = co_await std::move(operation);
  channel->try_send(boost::system::error_code{}, std::move(value));
}

}  // namespace detail

// Awaits `operation` until now plus `seconds`: its own result, or none when
// the deadline passes first. The operation runs as a task of its own that
// owns everything it uses, so a timed-out one (a name lookup stuck in the
// system resolver, which nothing can interrupt) is dropped and its late
// result discarded, and the caller goes on at the deadline.
template <class T>
boost::asio::awaitable<std::optional<T>> run_with_deadline(std::chrono::seconds seconds,
                                                           boost::asio::awaitable<T> operation) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto executor = co_await boost::asio::this_coro::executor;
  auto channel = std::make_shared<detail::ResultChannel<T>>(executor, 1);
  auto task = detail::deliver<T>(channel, std::move(operation));
  boost::asio::co_spawn(executor, std::move(task), boost::asio::detached);
  boost::asio::steady_timer timer(executor, seconds);
  auto received = channel->async_receive(boost::asio::use_awaitable);
  auto expired = timer.async_wait(boost::asio::use_awaitable);
  auto first = co_await (std::move(received) || std::move(expired));
  if (first.index() == 0) co_return std::optional<T>(std::move(std::get<0>(first)));
  co_return std::nullopt;
}

}  // namespace bm::diagnostics
