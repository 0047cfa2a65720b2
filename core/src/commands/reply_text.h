#pragma once

// A command result written ahead as text. A command that builds a large
// reply from records writes it with json::Writer (SortedKeys) instead of
// building a generic value and having it written. The text travels in the
// CommandResult in pieces (a listing writes one per page), held as an array
// whose first element is a binary value of its own subtype and whose other
// elements are the pieces; only the reply envelope looks into it and writes
// the pieces one after the other as they are.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bm::cmd {

// The result whose compact JSON text is `text`.
nlohmann::json reply_text(std::string_view text);

// The result whose compact JSON text is the pieces one after the other; they
// are moved in, not copied. Each piece ends between two values, never inside
// a character.
nlohmann::json reply_pieces(std::vector<std::string> pieces);

// The pieces of a result made by reply_text() or reply_pieces(), in order;
// nothing for any other value. The views point into `result`.
std::optional<std::vector<std::string_view>> reply_text_of(const nlohmann::json& result);

}  // namespace bm::cmd
