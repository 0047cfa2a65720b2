/*
 * These tests drive a coroutine reader-writer lock that owns its value, using one io_context that
 * the test thread runs itself. Each test spawns coroutines, drains the context, and then looks at
 * plain locals those coroutines set. A flag still unset after a drain therefore means its
 * coroutine is suspended on the lock, and no sleeping is needed to tell.
 */
#include "runtime/guarded.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>
#include <type_traits>
#include <vector>

#include "core/support/run.h"

namespace bm::runtime {
namespace {

namespace asio = boost::asio;
using bm::test::drain;
using Cell = Guarded<std::vector<int>>;

static_assert(std::is_same_v<decltype(*std::declval<Cell::ReadGuard&>()), const std::vector<int>&>,
              "a read guard gives a const view");
static_assert(std::is_same_v<decltype(*std::declval<Cell::WriteGuard&>()), std::vector<int>&>,
              "a write guard gives a mutable view");

TEST(Guarded, AWriterWaitsForTheReaderAndLaterReadersWaitForTheWriter) {
  asio::io_context ctx;
  Cell cell(std::vector<int>{1});

  // The guard is moved out of the coroutine into the test's scope, so the lock stays held after
  // that coroutine has ended. The optional lets it be filled in later.
  std::optional<Cell::ReadGuard> reader;
  asio::co_spawn(
      ctx, [&]() -> asio::awaitable<void> { reader.emplace(co_await cell.read()); },
      asio::detached);
  drain(ctx);
  ASSERT_TRUE(reader);
  EXPECT_EQ((*reader)->size(), 1u);

  bool wrote = false;
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> {
        Cell::WriteGuard w = co_await cell.write();
        w->push_back(2);
        wrote = true;
      },
      asio::detached);
  std::optional<std::vector<int>> later;
  asio::co_spawn(
      ctx, [&]() -> asio::awaitable<void> { later = co_await cell.get(); }, asio::detached);
  drain(ctx);
  EXPECT_FALSE(wrote) << "the writer waits while a reader holds the lock";
  EXPECT_FALSE(later) << "a reader after a waiting writer waits too";

  // The optional still contains the guard, so release() alone must give up the lock. One drain
  // then covers both waits: the writer appends 2 and drops its guard as its coroutine ends, which
  // lets the later get() in.
  reader->release();
  drain(ctx);
  EXPECT_TRUE(wrote);
  ASSERT_TRUE(later);
  EXPECT_EQ(*later, (std::vector<int>{1, 2})) << "the later reader sees the writer's change";
}

TEST(Guarded, ReadersShareTheLockAndSetReplacesTheValue) {
  asio::io_context ctx;
  Cell cell;
  std::vector<Cell::ReadGuard> readers;
  for (int i = 0; i < 2; ++i) {
    asio::co_spawn(
        ctx, [&]() -> asio::awaitable<void> { readers.push_back(co_await cell.read()); },
        asio::detached);
  }
  drain(ctx);
  EXPECT_EQ(readers.size(), 2u) << "two readers hold the lock at once";

  bool set = false;
  asio::co_spawn(
      ctx,
      [&]() -> asio::awaitable<void> {
        std::vector<int> next{7, 8};
        co_await cell.set(std::move(next));
        set = true;
      },
      asio::detached);
  drain(ctx);
  EXPECT_FALSE(set);
  // Destroying both guards frees the lock, which set() needs for itself alone.
  readers.clear();
  drain(ctx);
  EXPECT_TRUE(set);

  std::optional<std::vector<int>> seen;
  asio::co_spawn(
      ctx, [&]() -> asio::awaitable<void> { seen = co_await cell.get(); }, asio::detached);
  drain(ctx);
  EXPECT_EQ(seen, (std::vector<int>{7, 8}));
}

}  // namespace
}  // namespace bm::runtime
