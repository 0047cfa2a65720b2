#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "transport/http_message.h"

namespace bm::client {

// The bytes as UTF-8 text, each byte sequence that is not UTF-8 replaced by
// U+FFFD (one replacement per maximal invalid subpart).
std::string lossy_utf8(const transport::Bytes& bytes);

// The same text without a copy when the bytes already are UTF-8: a view of
// `bytes` then, else of the replaced text, which `fallback` keeps.
std::string_view utf8_text(const transport::Bytes& bytes, std::string& fallback);

// The first `n` characters (Unicode scalar values) of a valid UTF-8 text, or
// the whole text when it has fewer.
std::string take_chars(std::string_view text, size_t n);

}  // namespace bm::client
