#pragma once

#include <string>
#include <string_view>

namespace bm {

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool is_utf8(std::string_view text);

// `text` with each ill-formed part replaced by U+FFFD (one replacement per
// maximal subpart, the usual practice).
std::string utf8_lossy(std::string_view text);

// The longest beginning of `text` of at most `max_bytes` bytes that ends
// between two characters (a character's bytes are never split; in an
// ill-formed text, stray continuation bytes are cut as one character).
std::string_view utf8_prefix(std::string_view text, size_t max_bytes);

// Appends code point `cp` (at most U+10FFFF) to `out` as UTF-8.
void append_utf8(std::string& out, char32_t cp);

}  // namespace bm
