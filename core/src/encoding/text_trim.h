#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace bm {

// The text without the ASCII blanks (space, tab, line feed, carriage return,
// form feed, vertical tab) at either end; a view into `text`.
std::string_view trim_ascii(std::string_view text);

// The text without the white space (in the Unicode sense: the ASCII blanks
// and controls 9 to 13, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028,
// U+2029, U+202F, U+205F and U+3000) at either end. Bytes that are not UTF-8
// are never trimmed.
std::string trim_unicode(std::string_view text);

// The scalar value that starts at byte `i` of `text` and its length in bytes;
// length 0 when the bytes there do not form a well-formed sequence.
std::pair<uint32_t, size_t> utf8_scalar_at(std::string_view text, size_t i);

// Whether the scalar value is white space in the sense trim_unicode uses.
bool is_unicode_space(uint32_t scalar);

// The number of Unicode scalar values in a UTF-8 text (each byte that does
// not start a well-formed sequence counts as one).
size_t scalar_count(std::string_view text);

}  // namespace bm
