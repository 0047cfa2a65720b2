#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <thread>
#include <type_traits>
#include <vector>

namespace bm::runtime {

// The process-wide async runtime: two worker threads (8 MiB stacks each) that
// run every task of every instance, and a separate pool of threads for
// blocking file work. Built once by the first start and never shut down.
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
// For file and database work that would otherwise stall a worker thread.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F>> spawn_blocking(F fn) {
  auto home = co_await boost::asio::this_coro::executor;
  co_await boost::asio::post(Runtime::instance().blocking_executor(), boost::asio::use_awaitable);
  if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
    fn();
    co_await boost::asio::post(home, boost::asio::use_awaitable);
  } else {
    auto result = fn();
    co_await boost::asio::post(home, boost::asio::use_awaitable);
    co_return result;
  }
}

}  // namespace bm::runtime
