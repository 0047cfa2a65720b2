/*
 * Turns JSON strings into times through parse_timestamp, assigning the parsed time only on
 * success, so a text that fails leaves the caller's old value in place.
 */
#include "json/time.h"

namespace bm::json {

bool Codec<Timestamp>::read(Reader& r, Timestamp& out) {
  std::string_view text;
  if (!r.read_string_view(text)) return false;
  auto t = parse_timestamp(text);
  if (!t) return r.fail_custom("время не разобралось: " + std::string(text));
  out = *t;
  return true;
}

bool Codec<std::optional<Timestamp>>::read(Reader& r, std::optional<Timestamp>& out) {
  bool is_null;
  if (!r.read_null_or(is_null)) return false;
  if (is_null) {
    out.reset();
    return true;
  }
  std::string_view text;
  if (!r.read_string_view(text)) return false;
  // Tested before parsing: the empty text fits no time form, so it would otherwise fail the read.
  if (text.empty()) {
    out.reset();
    return true;
  }
  auto t = parse_timestamp(text);
  if (!t) return r.fail_custom("время не разобралось: " + std::string(text));
  out = *t;
  return true;
}

}  // namespace bm::json
