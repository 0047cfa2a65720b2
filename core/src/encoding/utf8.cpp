#include "encoding/utf8.h"

#include <unicode/utf8.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "encoding/ascii_scan.h"

namespace bm {

namespace {

// Whether the eight bytes at `p` are four whole two-byte characters, each
// a lead C2..DF and a continuation (read as a little-endian word).
bool four_two_byte(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  // Each lead 110xxxxx, each continuation 10xxxxxx...
  if ((w & 0xC0E0C0E0C0E0C0E0ull) != 0x80C080C080C080C0ull) return false;
  // ... and no lead C0 or C1: bits 1 to 4 of each lead not all zero.
  constexpr uint64_t kLeadTops = 0x0080008000800080ull;
  return (((w & 0x001E001E001E001Eull) + 0x007F007F007F007Full) & kLeadTops) == kLeadTops;
}

}  // namespace

bool is_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const uint8_t c = p[i];
    if (c < 0x80) {
      i += ascii::ascii_run(p + i, n - i);
      continue;
    }
    // Two-byte characters (Cyrillic, Latin with marks) are taken here
    // without the general decoder: a lead C2..DF (C0 and C1 would only give
    // overlong forms) and one continuation; four of them a word at a time
    // while they follow each other.
    if (static_cast<uint8_t>(c - 0xC2) <= 0xDF - 0xC2) {
      if (std::endian::native == std::endian::little && n - i >= 8 && four_two_byte(p + i)) {
        i += 8;
        continue;
      }
      if (i + 1 == n || (p[i + 1] & 0xC0) != 0x80) return false;
      i += 2;
      continue;
    }
    // Longer sequences and malformed bytes: a window of at most the longest
    // sequence keeps the decoder's int32 index within range.
    const auto window = static_cast<int32_t>(n - i < 4 ? n - i : 4);
    int32_t k = 0;
    UChar32 cp;
    U8_NEXT(p + i, k, window, cp);
    if (cp < 0) return false;
    i += static_cast<size_t>(k);
  }
  return true;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  int32_t run = 0;  // start of the valid run not yet copied
  int32_t i = 0;
  while (i < n) {
    i += static_cast<int32_t>(ascii::ascii_run(p + i, static_cast<size_t>(n - i)));
    if (i == n) break;
    int32_t start = i;
    UChar32 c;
    // U8_NEXT skips exactly one maximal subpart of an ill-formed sequence.
    U8_NEXT(p, i, n, c);
    if (c < 0) {
      out.append(text.data() + run, static_cast<size_t>(start - run));
      out += "\xEF\xBF\xBD";
      run = i;
    }
  }
  out.append(text.data() + run, static_cast<size_t>(n - run));
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string_view utf8_prefix(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t end = max_bytes;
  // Back over the continuation bytes (10xxxxxx) of the character cut at
  // `end`, at most three: the longest character has four bytes.
  for (int back = 0; back < 3 && end > 0; ++back) {
    if ((static_cast<uint8_t>(text[end]) & 0xC0) != 0x80) break;
    --end;
  }
  if ((static_cast<uint8_t>(text[end]) & 0xC0) == 0x80) end = max_bytes;
  return text.substr(0, end);
}

}  // namespace bm
