#pragma once

// Drives one task to its end on the core's runtime from a test's thread, or
// a test's own context until nothing more is ready.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <future>
#include <memory>
#include <optional>

#include "runtime/runtime.h"

namespace bm::test {

namespace detail {

// co_spawn wants a default-constructible value; an optional always is.
template <class T>
boost::asio::awaitable<std::optional<T>> pass_through(boost::asio::awaitable<T> task) {
  co_return std::optional<T>(co_await std::move(task));
}

inline boost::asio::awaitable<bool> finish(boost::asio::awaitable<void> task) {
  co_await std::move(task);
  co_return true;
}

}  // namespace detail

// Starts the task on the runtime; its value (or the exception that escaped
// it) arrives through the future.
template <class T>
std::future<T> spawn_future(boost::asio::awaitable<T> task) {
  auto done = std::make_shared<std::promise<T>>();
  auto fut = done->get_future();
  boost::asio::co_spawn(runtime::Runtime::instance().executor(),
                        detail::pass_through(std::move(task)),
                        [done](std::exception_ptr e, std::optional<T> v) {
                          if (e) {
                            done->set_exception(e);
                          } else {
                            done->set_value(std::move(*v));
                          }
                        });
  return fut;
}

// Runs the task on the runtime and waits for its value; an exception that
// escapes the task is thrown here. Never call it from a runtime thread: it
// blocks until the task ends.
template <class T>
T run(boost::asio::awaitable<T> task) {
  return spawn_future(std::move(task)).get();
}

inline void run(boost::asio::awaitable<void> task) { (void)run(detail::finish(std::move(task))); }

// Runs everything ready on a test's own context, on this thread, and returns
// when nothing more is ready: each task spawned so far reaches its next wait.
inline void drain(boost::asio::io_context& ctx) {
  ctx.restart();
  ctx.poll();
}

}  // namespace bm::test
