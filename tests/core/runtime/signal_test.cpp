/*
 * These tests pin down how notifications are counted: one that finds no waiter is kept as a single
 * permit, and one that finds waiters releases the first in line. Waits are spawned as futures on a
 * context the test thread drains itself. Polling a future with a zero timeout after a drain thus
 * tells a finished wait from a suspended one without blocking.
 */
#include "runtime/signal.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>

#include "core/support/run.h"

namespace bm::runtime {
namespace {

namespace asio = boost::asio;
using bm::test::drain;
using namespace std::chrono_literals;

// Runs every ready handler of the context.
TEST(Signal, ANotificationWithoutAWaiterLeavesOnePermit) {
  asio::io_context ctx;
  Signal signal;
  signal.notify();
  signal.notify();
  auto first = asio::co_spawn(ctx, signal.wait(), asio::use_future);
  auto second = asio::co_spawn(ctx, signal.wait(), asio::use_future);
  drain(ctx);
  EXPECT_EQ(first.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(second.wait_for(0s), std::future_status::timeout) << "two notifications, one permit";
  signal.notify();
  drain(ctx);
  EXPECT_EQ(second.wait_for(0s), std::future_status::ready);
}

TEST(Signal, EachNotificationWakesOneWaiterInTurn) {
  asio::io_context ctx;
  Signal signal;
  auto a = asio::co_spawn(ctx, signal.wait(), asio::use_future);
  // Draining between the two spawns puts a in line before b starts, which fixes the order checked
  // below.
  drain(ctx);
  auto b = asio::co_spawn(ctx, signal.wait(), asio::use_future);
  drain(ctx);
  EXPECT_EQ(a.wait_for(0s), std::future_status::timeout);
  signal.notify();
  drain(ctx);
  EXPECT_EQ(a.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(b.wait_for(0s), std::future_status::timeout);
  signal.notify();
  drain(ctx);
  EXPECT_EQ(b.wait_for(0s), std::future_status::ready);
  // Both woken: nothing is left over for a later wait.
  auto c = asio::co_spawn(ctx, signal.wait(), asio::use_future);
  drain(ctx);
  EXPECT_EQ(c.wait_for(0s), std::future_status::timeout);
  // The last wait is released before the test ends. Locals are destroyed in reverse order, so
  // signal goes before ctx, and a wait still suspended in ctx would outlive the object it belongs
  // to.
  signal.notify();
  drain(ctx);
}

TEST(Signal, NotifyAllWakesEveryWaiterAndLeavesAPermit) {
  asio::io_context ctx;
  Signal signal;
  auto a = asio::co_spawn(ctx, signal.wait(), asio::use_future);
  auto b = asio::co_spawn(ctx, signal.wait(), asio::use_future);
  drain(ctx);
  // Two waiters are released and one permit stays: late takes it, so after has to wait.
  signal.notify_all();
  drain(ctx);
  EXPECT_EQ(a.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(b.wait_for(0s), std::future_status::ready);
  // A task that comes to the signal only later still sees the stop.
  auto late = asio::co_spawn(ctx, signal.wait(), asio::use_future);
  drain(ctx);
  EXPECT_EQ(late.wait_for(0s), std::future_status::ready);
  // One permit, not one per woken waiter.
  auto after = asio::co_spawn(ctx, signal.wait(), asio::use_future);
  drain(ctx);
  EXPECT_EQ(after.wait_for(0s), std::future_status::timeout);
  signal.notify();
  drain(ctx);
}

}  // namespace
}  // namespace bm::runtime
