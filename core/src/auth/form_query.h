#pragma once

// Reading the query part of an address the way a browser form sends it.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bm::auth {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

// The text with "+" read as a space and every "%XX" escape as its byte; a
// "%" not followed by two hexadecimal digits stays as it is.
std::string form_decode(std::string_view text);

// The pairs of an encoded query (without the "?"), in order: cut at "&",
// each piece at its first "=" (no "=": an empty value), both sides
// form-decoded. Empty pieces are skipped.
FormPairs form_pairs(std::string_view query);

// The value of the last pair named `key`, or nullptr.
const std::string* last_value(const FormPairs& pairs, std::string_view key);

}  // namespace bm::auth
