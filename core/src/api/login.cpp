/*
 * Tells the two possible answers of a token call apart by reading the same value as one type, then
 * the other; the rest are thin wrappers over the field tables.
 */
#include "api/login.h"

namespace bm::api {

int login_step_field(std::string_view key) { return json::find_field<LoginStep>(key); }

nlohmann::json login_requests_to_value(const std::vector<LoginRequest>& requests) {
  return json::to_value(requests);
}

}  // namespace bm::api

namespace bm::json {

namespace {

// Reads `text` (one whole JSON value) as a T, or gives nothing.
template <class T>
bool try_read(std::string_view text, T& out) {
  // A reader of its own keeps a failed try from moving or failing the caller's reader.
  Reader sub(text);
  return Codec<T>::read(sub, out) && sub.finish();
}

}  // namespace

bool Codec<bm::api::LoginOutcome>::read(Reader& r, bm::api::LoginOutcome& out) {
  r.peek_ws();
  // Taken after the whitespace, so the slice is exactly the value that skip_value then passes
  // over.
  size_t start = r.index();
  if (!r.skip_value()) return false;
  std::string_view value = r.text().substr(start, r.index() - start);
  bm::api::TokenSet tokens;
  if (try_read(value, tokens)) {
    out = std::move(tokens);
    return true;
  }
  bm::api::LoginStep step;
  if (try_read(value, step)) {
    out = std::move(step);
    return true;
  }
  r.fail_custom("data did not match any variant of untagged enum LoginOutcome");
  r.fix_position();
  return false;
}

}  // namespace bm::json
