#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Word-at-a-time scans for the long runs of plain ASCII that JSON texts are
// mostly made of. Each returns how many leading bytes of [p, p + n) are of the
// plain kind; the caller handles the byte that stops the run one at a time.
namespace bm::ascii {

namespace detail {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

inline uint64_t load(const unsigned char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
// Non-zero when some byte of `w` is zero.
constexpr uint64_t has_zero(uint64_t w) { return (w - kOnes) & ~w & kHighs; }
// Non-zero when some byte of `w` is below `n` (n at most 128).
constexpr uint64_t has_below(uint64_t w, unsigned n) { return (w - kOnes * n) & ~w & kHighs; }
// Non-zero when some byte of `w` is '"', '\\' or below 0x20.
constexpr uint64_t has_json_special(uint64_t w) {
  return has_below(w, 0x20) | has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\'));
}

}  // namespace detail

// Marks, by the high bit of each, the bytes of the eight in `w` that a JSON
// string holds escaped: '"', '\\' and those below 0x20. The lowest mark is
// always a true one (a borrow only marks bytes above one); marks above it
// may be false.
constexpr uint64_t json_special_marks(uint64_t w) { return detail::has_json_special(w); }

// Bytes below 0x80.
inline size_t ascii_run(const unsigned char* p, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  // Long texts (a whole reply checked as UTF-8) go sixteen bytes at a time.
  while (i + 16 <= n) {
    const auto high = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))));
    if (high != 0) return i + static_cast<size_t>(__builtin_ctz(high));
    i += 16;
  }
#endif
  while (i + 8 <= n && (detail::load(p + i) & detail::kHighs) == 0) i += 8;
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// Bytes a JSON string holds unescaped: not '"', not '\\', not below 0x20.
// Bytes from 0x80 up count as plain unless `stop_at_high`.
inline size_t json_plain_run(const unsigned char* p, size_t n, bool stop_at_high) {
  const uint64_t high_mask = stop_at_high ? detail::kHighs : 0;
  size_t i = 0;
  while (i + 8 <= n) {
    const uint64_t w = detail::load(p + i);
    const uint64_t stops = (w & high_mask) | detail::has_json_special(w);
    if (stops != 0) {
      // The lowest marked byte is always a true stop (a borrow only marks
      // bytes above one), so on a little-endian machine its place is exact.
      if constexpr (std::endian::native == std::endian::little) {
        return i + (static_cast<size_t>(__builtin_ctzll(stops)) >> 3);
      }
      break;
    }
    i += 8;
  }
  for (; i < n; ++i) {
    const unsigned char c = p[i];
    if (c < 0x20 || c == '"' || c == '\\' || (stop_at_high && c >= 0x80)) break;
  }
  return i;
}

}  // namespace bm::ascii
