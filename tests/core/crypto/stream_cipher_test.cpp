// The throwaway stream key: a range opened on its own at its offset gives
// the bytes sealed as one run, and two keys never seal alike.

#include "crypto/stream_cipher.h"

#include <gtest/gtest.h>

#include <vector>

namespace bm::crypto {
namespace {

std::vector<uint8_t> plain(size_t n) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(i * 7 + 3);
  return out;
}

TEST(StreamCipher, AnyRangeOpensAtItsOffset) {
  auto cipher = StreamCipher::fresh();
  ASSERT_TRUE(cipher);
  const std::vector<uint8_t> clear = plain(1000);
  std::vector<uint8_t> sealed = clear;
  cipher->apply(0, sealed);
  EXPECT_NE(sealed, clear);
  // Ranges that start and end inside the cipher's 64-byte blocks, on their
  // edges, and the empty one.
  struct Row {
    size_t from, to;
  } rows[] = {{0, 1000}, {0, 1}, {63, 65}, {64, 128}, {1, 999}, {500, 500}, {130, 131}};
  for (const auto& r : rows) {
    std::vector<uint8_t> piece(sealed.begin() + r.from, sealed.begin() + r.to);
    cipher->apply(r.from, piece);
    EXPECT_EQ(piece, std::vector<uint8_t>(clear.begin() + r.from, clear.begin() + r.to))
        << r.from << ".." << r.to;
  }
  auto other = StreamCipher::fresh();
  ASSERT_TRUE(other);
  std::vector<uint8_t> again = clear;
  other->apply(0, again);
  EXPECT_NE(again, sealed);
}

}  // namespace
}  // namespace bm::crypto
