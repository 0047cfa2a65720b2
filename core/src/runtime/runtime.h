#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

namespace bm::runtime {

// The process-wide async runtime: two worker threads (8 MiB stacks each) that
// run every task of every instance, and a separate pool of threads for
// blocking file work. Built once by the first start; its threads stop only
// when the process exits.
class Runtime {
 public:
  static constexpr int kWorkers = 2;
  static constexpr int kBlockingThreads = 16;
  static constexpr size_t kStackBytes = 8 * 1024 * 1024;

  // Builds the runtime on the first call; later calls return the same one.
  static Runtime& instance();
  // The runtime if it has been built, else nullptr. Never builds it.
  static Runtime* existing();

  boost::asio::any_io_executor executor() { return workers_.get_executor(); }
  boost::asio::any_io_executor blocking_executor() { return blocking_.get_executor(); }

  // True on a worker or blocking thread of the runtime: such a thread must
  // never wait for the runtime itself.
  static bool on_runtime_thread();

  // Ends both pools' threads, each after the handler it is running; work
  // posted later waits forever. Only for the process's exit, which calls it
  // before the static objects go.
  void stop() {
    workers_.stop();
    blocking_.stop();
  }

  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

 private:
  Runtime();

  boost::asio::io_context workers_{kWorkers};
  boost::asio::io_context blocking_;
  using Guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
  Guard workers_guard_;
  Guard blocking_guard_;
};

// Runs `fn` on the blocking pool and resumes the caller on its own executor.
// For file and database work that would otherwise stall a worker thread. The
// caller's worker is free while `fn` runs. An exception thrown by `fn` comes
// out of the co_await.
//
// (Posting to the blocking executor with use_awaitable would not do: the
// completion runs on the coroutine's own executor, so `fn` would run on the
// worker after all. The work item therefore carries the handler over and
// hands it back to the caller's executor itself.)
template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> spawn_blocking(F fn) {
  using R = std::invoke_result_t<F>;
  using Slot = std::conditional_t<std::is_void_v<R>, bool, R>;
  std::optional<Slot> out;
  std::exception_ptr failure;
  auto init = [&out, &failure, &fn](auto handler) {
    auto work = [&out, &failure, &fn, handler = std::move(handler)]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          fn();
          out.emplace(true);
        } else {
          out.emplace(fn());
        }
      } catch (...) {
        failure = std::current_exception();
      }
      auto home = boost::asio::get_associated_executor(handler);
      boost::asio::post(home, std::move(handler));
    };
    boost::asio::post(Runtime::instance().blocking_executor(), std::move(work));
  };
  co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
      std::move(init), boost::asio::use_awaitable);
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<R>) co_return std::move(*out);
}

}  // namespace bm::runtime
