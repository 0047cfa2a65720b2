/*
 * Compares the leading bytes with fixed signatures, checking the length before each comparison, so
 * input too short gives none.
 */
#include "transport/image_kind.h"

#include <cstring>

namespace bm::transport {

std::optional<std::string_view> image_kind(std::span<const uint8_t> b) {
  static constexpr uint8_t kPng[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() >= 8 && std::memcmp(b.data(), kPng, 8) == 0) return "png";
  if (b.size() < 3) return std::nullopt;
  if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return "jpeg";
  // RIFF is a general container; the form type at offset 8, after the four-byte size, decides.
  if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0) {
    if (std::memcmp(b.data() + 8, "WEBP", 4) == 0) return "webp";
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace bm::transport
