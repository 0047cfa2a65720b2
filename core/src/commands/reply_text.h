#pragma once

// A command result written ahead as text. A command that builds a large
// reply from records writes it with json::Writer (SortedKeys) instead of
// building a generic value and having it written; the text travels in the
// CommandResult as a binary value of its own subtype, which only the reply
// envelope looks into and writes as it is.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace bm::cmd {

// The result whose compact JSON text is `text`.
nlohmann::json reply_text(std::string_view text);

// The text of a result made by reply_text(); nothing for any other value.
std::optional<std::string_view> reply_text_of(const nlohmann::json& result);

}  // namespace bm::cmd
