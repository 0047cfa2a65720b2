// The cache file reader lending the buffers its blocks were opened into.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "cache/cache_file.h"
#include "core/cache/content_samples.h"
#include "core/support/files.h"
#include "core/support/temp_dir.h"

namespace bm::cache {
namespace {

using test::error_text;
using test::key_of;
using test::pattern;
using test::read_file;
using test::TempDir;
using test::write_file;

constexpr uint64_t MiB = 1048576;
constexpr const char* kLocked = "кеш закрыт до связи с сервером";
constexpr const char* kBroken = "блок кеша не расшифровался: кеш повреждён";

struct CacheLendTest : ::testing::Test {
  TempDir tmp;
  std::shared_ptr<KeySlot> slot = std::make_shared<KeySlot>(key_of(1));

  CacheEntry write(const std::vector<uint8_t>& content) {
    auto w = CacheFileWriter::create(tmp.path(), slot, "n1", "v1", "e1", false);
    EXPECT_TRUE(w) << error_text(w);
    EXPECT_TRUE(w->append(content));
    auto e = w->finish();
    EXPECT_TRUE(e) << error_text(e);
    return *e;
  }
};

std::vector<uint8_t> joined(const std::vector<LentBytes>& pieces) {
  std::vector<uint8_t> out;
  for (const auto& p : pieces) out.insert(out.end(), p.bytes.get(), p.bytes.get() + p.size);
  return out;
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& v, uint64_t o, uint64_t l) {
  const uint64_t end = std::min<uint64_t>(v.size(), o + l);
  if (o >= end) return {};
  return std::vector<uint8_t>(v.begin() + static_cast<ptrdiff_t>(o),
                              v.begin() + static_cast<ptrdiff_t>(end));
}

// Reads the whole content in pieces of `piece` bytes, taking what is ready
// without waiting when `ready_first`, the rest by lend().
std::vector<uint8_t> lend_all(CacheFileReader& r, uint64_t size, size_t piece, bool ready_first) {
  std::vector<uint8_t> got;
  while (got.size() < size) {
    std::vector<LentBytes> pieces;
    if (ready_first) pieces = r.lend_ready(got.size(), piece);
    if (pieces.empty()) {
      auto lent = r.lend(got.size(), piece);
      EXPECT_TRUE(lent) << error_text(lent);
      if (!lent || lent->empty()) break;
      pieces = std::move(lent).value();
    }
    auto part = joined(pieces);
    got.insert(got.end(), part.begin(), part.end());
  }
  return got;
}

TEST_F(CacheLendTest, LentPiecesAreTheContentForAnyReadSizeAndRange) {
  // More blocks than the reader opens ahead, so that buffers come back.
  auto content = pattern(13 * MiB + 12345, 6);
  CacheEntry e = write(content);
  for (size_t piece : {size_t{65536}, size_t{MiB}, size_t{300000}, size_t{MiB + 1}, 4 * MiB}) {
    for (bool ready_first : {false, true}) {
      SCOPED_TRACE("piece " + std::to_string(piece) + (ready_first ? " ready first" : ""));
      CacheFileReader r(slot, e);
      EXPECT_TRUE(lend_all(r, content.size(), piece, ready_first) == content);
    }
  }

  struct Range {
    uint64_t o, l;
  };
  const Range jumps[] = {{0, 4 * MiB},  {MiB + 7, MiB},  {4 * MiB + 5, 100},    {4 * MiB, 3 * MiB},
                         {2 * MiB, 1},  {13 * MiB, MiB}, {13 * MiB + 12344, 5}, {0, 20 * MiB},
                         {20 * MiB, 1}, {5 * MiB, 0}};
  CacheFileReader r(slot, e);
  for (const auto& j : jumps) {
    SCOPED_TRACE("o " + std::to_string(j.o) + " l " + std::to_string(j.l));
    auto got = r.lend(j.o, j.l);
    ASSERT_TRUE(got) << error_text(got);
    EXPECT_TRUE(joined(*got) == slice(content, j.o, j.l));
    // One piece per block the range touches.
    const uint64_t end = std::min<uint64_t>(content.size(), j.o + j.l);
    const size_t blocks = j.o >= end ? 0 : static_cast<size_t>((end - 1) / MiB - j.o / MiB + 1);
    EXPECT_EQ(got->size(), blocks);
  }
}

TEST_F(CacheLendTest, LentBytesStayWhileHeldAndOutliveTheReader) {
  auto content = pattern(12 * MiB, 3);
  CacheEntry e = write(content);
  std::vector<LentBytes> held;
  {
    CacheFileReader r(slot, e);
    auto first = r.lend(0, 2 * MiB);
    ASSERT_TRUE(first) << error_text(first);
    held = std::move(first).value();
    // The rest read through, buffers lent and given back many times over.
    std::vector<uint8_t> rest;
    for (uint64_t o = 2 * MiB; o < content.size(); o += MiB) {
      auto ready = r.lend_ready(o, MiB);
      if (ready.empty()) {
        auto lent = r.lend(o, MiB);
        ASSERT_TRUE(lent) << error_text(lent);
        ready = std::move(lent).value();
      }
      auto part = joined(ready);
      rest.insert(rest.end(), part.begin(), part.end());
    }
    EXPECT_TRUE(rest == slice(content, 2 * MiB, content.size()));
  }
  EXPECT_TRUE(joined(held) == slice(content, 0, 2 * MiB)) << "not reused while held";
}

TEST_F(CacheLendTest, ReadyBlocksAreOnlyWholeOnesOpenedAheadOfAReadThatGoesOn) {
  auto content = pattern(6 * MiB + 10, 9);
  CacheEntry e = write(content);
  CacheFileReader r(slot, e);
  EXPECT_TRUE(r.lend_ready(0, MiB).empty()) << "nothing opened yet";
  ASSERT_TRUE(r.lend(0, MiB));
  EXPECT_TRUE(r.lend_ready(MiB, MiB).empty()) << "a first read opens nothing past its range";
  // A read that goes on has the blocks after it opened ahead; wait for the next one.
  ASSERT_TRUE(r.lend(MiB, MiB));
  std::vector<LentBytes> next;
  for (int i = 0; i < 500 && next.empty(); ++i) {
    EXPECT_TRUE(r.lend_ready(2 * MiB + 1, MiB).empty()) << "not on a block boundary";
    next = r.lend_ready(2 * MiB, MiB);
    if (next.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(next.size(), 1u);
  EXPECT_TRUE(joined(next) == slice(content, 2 * MiB, MiB));
  // A range that ends inside a block stops before it.
  for (int i = 0; i < 500; ++i) {
    auto part = r.lend_ready(3 * MiB, MiB - 1);
    EXPECT_TRUE(part.empty());
    if (!part.empty()) break;
    auto whole = r.lend_ready(3 * MiB, 2 * MiB);
    if (!whole.empty()) {
      EXPECT_TRUE(joined(whole) == slice(content, 3 * MiB, whole.size() * MiB));
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // After a jump nothing is ready: the blocks ahead were for the read before.
  ASSERT_TRUE(r.lend(5 * MiB, 10));
  EXPECT_TRUE(r.lend_ready(0, MiB).empty());
  // The last block, short, is whole.
  auto last = r.lend(6 * MiB, MiB);
  ASSERT_TRUE(last) << error_text(last);
  EXPECT_TRUE(joined(*last) == slice(content, 6 * MiB, 10));
}

// Gathers the blocks opened ahead from `offset` on, taking what is ready
// until `length` bytes are in or a few seconds have passed.
std::vector<uint8_t> gather_ready(CacheFileReader& r, uint64_t offset, uint64_t length) {
  std::vector<uint8_t> got;
  for (int i = 0; i < 500 && got.size() < length; ++i) {
    auto part = joined(r.lend_ready(offset + got.size(), length - got.size()));
    if (part.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    got.insert(got.end(), part.begin(), part.end());
  }
  return got;
}

TEST_F(CacheLendTest, AnExpectedRunIsOpenedAheadFromItsFirstReadAndNoFurther) {
  auto content = pattern(9 * MiB + 5, 4);
  CacheEntry e = write(content);
  {
    // Bytes [10, 3 MiB + 20): blocks 0 to 3, the first read inside block 0.
    CacheFileReader r(slot, e);
    r.expect(10, 3 * MiB + 10);
    auto first = r.lend(10, 100);
    ASSERT_TRUE(first) << error_text(first);
    EXPECT_TRUE(joined(*first) == slice(content, 10, 100));
    auto rest = r.lend(110, MiB - 110);
    ASSERT_TRUE(rest) << error_text(rest);
    EXPECT_TRUE(gather_ready(r, MiB, 3 * MiB) == slice(content, MiB, 3 * MiB))
        << "blocks 1 to 3, opened ahead";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(r.lend_ready(4 * MiB, MiB).empty()) << "nothing past the run";
    // A read that goes on past the run opens ahead as any other.
    ASSERT_TRUE(r.lend(4 * MiB, MiB));
    EXPECT_TRUE(gather_ready(r, 5 * MiB, 2 * MiB) == slice(content, 5 * MiB, 2 * MiB));
  }
  {
    // A read outside the run keeps to its own range.
    CacheFileReader r(slot, e);
    r.expect(0, 2 * MiB);
    ASSERT_TRUE(r.lend(6 * MiB, MiB));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(r.lend_ready(7 * MiB, MiB).empty());
    // The run whole, in one read that waits for it.
    auto whole = r.lend(0, 2 * MiB);
    ASSERT_TRUE(whole) << error_text(whole);
    EXPECT_TRUE(joined(*whole) == slice(content, 0, 2 * MiB));
  }
}

TEST_F(CacheLendTest, TheBlockAReadKeptIsLentAtOnceAndOnlyUnderItsKey) {
  auto content = pattern(3 * MiB, 5);
  CacheEntry e = write(content);
  {
    CacheFileReader r(slot, e);
    ASSERT_TRUE(r.read_range(0, 1));
    std::vector<LentBytes> held = r.lend_ready(0, MiB);
    ASSERT_EQ(held.size(), 1u) << "the kept block needs no wait";
    // Reads inside other blocks keep those elsewhere: the lent bytes stay.
    auto inside = r.read_range(2 * MiB + 5, 10);
    ASSERT_TRUE(inside) << error_text(inside);
    EXPECT_TRUE(*inside == slice(content, 2 * MiB + 5, 10));
    auto back = r.read_range(MiB - 3, 6);
    ASSERT_TRUE(back) << error_text(back);
    EXPECT_TRUE(*back == slice(content, MiB - 3, 6));
    EXPECT_TRUE(joined(held) == slice(content, 0, MiB));
  }
  CacheFileReader r(slot, e);
  ASSERT_TRUE(r.read_range(0, 1));
  slot->install(key_of(2));
  EXPECT_TRUE(r.lend_ready(0, MiB).empty());
  auto other = r.lend(0, MiB);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().text(), kBroken);
  slot->install(key_of(1));
  auto again = r.lend(0, MiB);
  ASSERT_TRUE(again) << error_text(again);
  EXPECT_TRUE(joined(*again) == slice(content, 0, MiB));
}

TEST_F(CacheLendTest, BlocksAheadAreLentOnlyUnderTheirKeyAndDamageFailsTheLend) {
  auto content = pattern(5 * MiB, 2);
  CacheEntry e = write(content);
  {
    CacheFileReader r(slot, e);
    ASSERT_TRUE(r.lend(0, MiB));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let blocks open ahead
    slot->clear();
    EXPECT_TRUE(r.lend_ready(MiB, 4 * MiB).empty());
    auto locked = r.lend(MiB, MiB);
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().text(), kLocked);
    slot->install(key_of(2));
    EXPECT_TRUE(r.lend_ready(2 * MiB, MiB).empty());
    auto other = r.lend(2 * MiB, MiB);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().text(), kBroken);
    slot->install(key_of(1));
    auto again = r.lend(2 * MiB, 2 * MiB);
    ASSERT_TRUE(again) << error_text(again);
    EXPECT_TRUE(joined(*again) == slice(content, 2 * MiB, 2 * MiB));
  }
  std::string bytes = read_file(e.path);
  bytes[12 + 3 * (MiB + 16) + 7] ^= 0x01;
  write_file(e.path, bytes);
  CacheFileReader r(slot, e);
  ASSERT_TRUE(r.lend(0, 3 * MiB));
  auto broken = r.lend(3 * MiB, 2 * MiB);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind(), CoreError::Kind::Checksum);
  EXPECT_EQ(broken.error().text(), kBroken);
}

}  // namespace
}  // namespace bm::cache
