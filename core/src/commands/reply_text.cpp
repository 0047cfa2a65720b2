/*
 * Carries ready JSON text inside a nlohmann array that can be told apart later. Element 0 is an
 * empty binary value whose subtype is the mark, and each element after it is one piece of text. A
 * single text becomes a list of one piece, so both makers share one layout and one reader.
 */
#include "commands/reply_text.h"

namespace bm::cmd {
namespace {

// The binary subtype that marks a written reply text.
constexpr std::uint64_t kReplyTextSubtype = 0x4a;

}  // namespace

nlohmann::json reply_text(std::string_view text) {
  std::vector<std::string> pieces;
  pieces.emplace_back(text);
  return reply_pieces(std::move(pieces));
}

nlohmann::json reply_pieces(std::vector<std::string> pieces) {
  nlohmann::json out = nlohmann::json::array();
  out.get_ref<nlohmann::json::array_t&>().reserve(pieces.size() + 1);
  out.push_back(nlohmann::json::binary({}, kReplyTextSubtype));
  for (std::string& piece : pieces) out.push_back(nlohmann::json(std::move(piece)));
  return out;
}

std::optional<std::vector<std::string_view>> reply_text_of(const nlohmann::json& result) {
  if (!result.is_array() || result.empty()) return std::nullopt;
  const auto& mark = result.front();
  if (!mark.is_binary()) return std::nullopt;
  const auto& bytes = mark.get_binary();
  if (!bytes.has_subtype() || bytes.subtype() != kReplyTextSubtype) return std::nullopt;
  std::vector<std::string_view> pieces;
  pieces.reserve(result.size() - 1);
  // Starts at 1 to step over the mark; one element that is not a string makes the whole value
  // count as no reply text.
  for (size_t i = 1; i < result.size(); ++i) {
    const auto* piece = result[i].get_ptr<const std::string*>();
    if (piece == nullptr) return std::nullopt;
    pieces.emplace_back(*piece);
  }
  return pieces;
}

}  // namespace bm::cmd
