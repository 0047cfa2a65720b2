// Blocking work runs on the blocking pool, never on the runtime's workers.

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "runtime/runtime.h"

namespace bm::runtime {
namespace {

using namespace std::chrono_literals;

// Waits on `gate` on the blocking pool, then answers where it ran and where
// the caller resumed.
boost::asio::awaitable<std::pair<std::thread::id, std::thread::id>> wait_on(
    std::shared_future<void> gate) {
  auto work = [gate]() {
    gate.wait();
    return std::this_thread::get_id();
  };
  std::thread::id ran = co_await spawn_blocking(std::move(work));
  co_return std::make_pair(ran, std::this_thread::get_id());
}

boost::asio::awaitable<bool> on_worker() { co_return Runtime::on_runtime_thread(); }

boost::asio::awaitable<std::string> throwing() {
  auto work = []() -> int { throw std::runtime_error("boom"); };
  try {
    co_await spawn_blocking(std::move(work));
  } catch (const std::runtime_error& e) {
    co_return e.what();
  }
  co_return "";
}

TEST(RuntimeSpawnBlocking, WorkersStayFreeWhileBlockingWorkWaits) {
  auto ex = Runtime::instance().executor();
  std::promise<void> open;
  std::shared_future<void> gate = open.get_future().share();
  // As many waits as there are workers: on the workers they would stall the
  // whole runtime.
  std::vector<std::future<std::pair<std::thread::id, std::thread::id>>> waits;
  for (int i = 0; i < Runtime::kWorkers + 1; ++i) {
    waits.push_back(boost::asio::co_spawn(ex, wait_on(gate), boost::asio::use_future));
  }
  auto probe = boost::asio::co_spawn(ex, on_worker(), boost::asio::use_future);
  ASSERT_EQ(probe.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(probe.get());
  open.set_value();
  for (auto& w : waits) {
    ASSERT_EQ(w.wait_for(5s), std::future_status::ready);
    auto [ran, resumed] = w.get();
    EXPECT_NE(ran, resumed);
  }
}

TEST(RuntimeSpawnBlocking, ExceptionComesOutOfTheAwait) {
  auto ex = Runtime::instance().executor();
  EXPECT_EQ(boost::asio::co_spawn(ex, throwing(), boost::asio::use_future).get(), "boom");
}

}  // namespace
}  // namespace bm::runtime
