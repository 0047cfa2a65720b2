#pragma once

#include <string>
#include <string_view>

namespace bm {

// The text between double quotes as messages show it: quotes and backslashes
// escaped, line feed, carriage return, tab and NUL as \n, \r, \t and \0, other
// control bytes as \u{hex}; everything else (UTF-8 included) unchanged.
std::string debug_quoted(std::string_view s);

}  // namespace bm
