#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace bm::transport {

// Recognises PNG, JPEG and WebP data by their first bytes: "png", "jpeg",
// "webp", or none.
std::optional<std::string_view> image_kind(std::span<const uint8_t> bytes);

}  // namespace bm::transport
