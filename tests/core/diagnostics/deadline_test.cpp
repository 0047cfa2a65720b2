#include "diagnostics/deadline.h"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <chrono>

#include "core/support/client_fixture.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"

namespace bm::diagnostics {
namespace {

using test::run;

boost::asio::awaitable<int> after(std::chrono::milliseconds wait, int value) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, wait);
  co_await timer.async_wait(boost::asio::use_awaitable);
  co_return value;
}

boost::asio::awaitable<std::optional<int>> within(std::chrono::seconds deadline,
                                                  std::chrono::milliseconds wait) {
  auto op = after(wait, 7);
  co_return co_await run_with_deadline(deadline, std::move(op));
}

TEST(RunWithDeadline, TheOperationsOwnResultWhenItEndsFirst) {
  EXPECT_EQ(run(within(std::chrono::seconds(5), std::chrono::milliseconds(10))), 7);
}

// The caller goes on at the deadline; the operation is left to end (or not)
// on its own and its result is dropped.
TEST(RunWithDeadline, NoneAtTheDeadlineWithoutWaitingForTheOperation) {
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run(within(std::chrono::seconds(1), std::chrono::milliseconds(20000))), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
}  // namespace bm::diagnostics
