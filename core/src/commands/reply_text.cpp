#include "commands/reply_text.h"

#include <cstring>

namespace bm::cmd {
namespace {

// The binary subtype that marks a written reply text.
constexpr std::uint64_t kReplyTextSubtype = 0x4a;

}  // namespace

nlohmann::json reply_text(std::string_view text) {
  std::vector<std::uint8_t> bytes(text.size());
  if (!text.empty()) std::memcpy(bytes.data(), text.data(), text.size());
  return nlohmann::json::binary(std::move(bytes), kReplyTextSubtype);
}

std::optional<std::string_view> reply_text_of(const nlohmann::json& result) {
  if (!result.is_binary()) return std::nullopt;
  const auto& bytes = result.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kReplyTextSubtype) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace bm::cmd
