/*
 * Reads and writes a whole policy through its field tables.
 */
#include "api/policy.h"

#include <utility>

namespace bm::api {

bool Policy::deserialize(std::string_view text, Policy& out, json::Error& error) {
  Policy read;
  if (!json::from_text(text, read, error)) {
    // Clears what the caller's object held before, so an earlier policy doesn't outlive a failed
    // read.
    out = Policy{};
    return false;
  }
  out = std::move(read);
  return true;
}

nlohmann::json Policy::serialize() const { return json::to_value(*this); }

}  // namespace bm::api
