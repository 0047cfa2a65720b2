#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace bm {

// Lowercase hexadecimal, two digits per byte, high nibble first; "" for no
// bytes.
std::string hex_lower(std::span<const uint8_t> bytes);

// Sixteen bytes as a UUID's text: lowercase hexadecimal in groups of 8, 4,
// 4, 4 and 12 digits joined by "-".
std::string uuid_text(std::span<const uint8_t, 16> bytes);

// The value of one hexadecimal digit (either case), or -1 for any other
// character.
constexpr int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace bm
