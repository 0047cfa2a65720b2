#pragma once

// ASCII case: what protocol words (schemes, host names, header names,
// hexadecimal digests, month names) are compared by. Bytes outside A-Z are
// left as they are, whatever the locale.

#include <string>
#include <string_view>

namespace bm {

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The text with A-Z lower-cased.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Whether the two texts are equal once A-Z are lower-cased.
constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace bm
