#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bm {

// Standard base64 (RFC 4648 alphabet) with "=" padding.
std::string base64_encode(const uint8_t* data, size_t size);
inline std::string base64_encode(const std::vector<uint8_t>& v) {
  return base64_encode(v.data(), v.size());
}

// Strict standard base64: padding required and canonical, no bits left over in
// the last character, no blanks. Anything else gives nothing.
std::optional<std::vector<uint8_t>> base64_decode_strict(std::string_view text);

// URL-safe base64 without padding.
std::string base64url_encode(const uint8_t* data, size_t size);

// URL-safe base64; trailing "=" are ignored, other padding is refused.
std::optional<std::vector<uint8_t>> base64url_decode(std::string_view text);

}  // namespace bm
