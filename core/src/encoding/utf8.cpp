#include "encoding/utf8.h"

#include <unicode/utf8.h>

#include <cstdint>

#include "encoding/ascii_scan.h"

namespace bm {

bool is_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto n = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < n;) {
    i += static_cast<int32_t>(ascii::ascii_run(p + i, static_cast<size_t>(n - i)));
    if (i == n) break;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) return false;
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

}  // namespace bm
