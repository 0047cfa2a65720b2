#include "upload/block_buffers.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace bm::upload {
namespace {

TEST(BlockBuffers, ABufferLetGoIsTakenAgainWithItsBytes) {
  auto pool = BlockBuffers::make();
  auto first = pool->take(1000);
  ASSERT_EQ(first->size(), 1000u);
  (*first)[0] = 42;
  const uint8_t* memory = first->data();
  auto shared = pool->share(std::move(first));
  auto copy = shared;  // the request body's copy
  shared.reset();
  // Still held: a second buffer is made.
  auto second = pool->take(1000);
  EXPECT_NE(second->data(), memory);
  EXPECT_EQ(pool->allocated(), 2u);
  copy.reset();
  // Back in the pool: taken again as it was, shorter for a last block.
  auto again = pool->take(600);
  EXPECT_EQ(again->data(), memory);
  EXPECT_EQ(again->size(), 600u);
  EXPECT_EQ((*again)[0], 42);
  EXPECT_EQ(pool->allocated(), 2u);
}

// Five buffers serve a long run of blocks let go on other threads, as the
// transfers of an upload do.
TEST(BlockBuffers, AFixedSetServesEveryBlock) {
  auto pool = BlockBuffers::make();
  std::vector<std::shared_ptr<const transport::Bytes>> held;
  for (int block = 0; block < 200; ++block) {
    // The next block is read while four transfers hold theirs; then the
    // oldest transfer ends on a thread of its own and this one starts.
    auto next = pool->share(pool->take(4096));
    if (held.size() == 4) {
      std::thread([b = std::move(held.front())]() mutable { b.reset(); }).join();
      held.erase(held.begin());
    }
    held.push_back(std::move(next));
  }
  EXPECT_EQ(pool->allocated(), 5u);
}

TEST(BlockBuffers, ABufferMayOutliveItsPool) {
  auto pool = BlockBuffers::make();
  auto shared = pool->share(pool->take(10));
  pool.reset();
  EXPECT_EQ(shared->size(), 10u);
  shared.reset();  // freed, with nothing to go back to
}

}  // namespace
}  // namespace bm::upload
