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

// Appends code point `cp` (at most U+10FFFF) to `out` as UTF-8.
void append_utf8(std::string& out, char32_t cp);

}  // namespace bm
