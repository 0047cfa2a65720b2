#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "json/reader.h"
#include "json/record.h"
#include "json/time.h"

namespace bm::api {

// The tokens the server hands out on sign-in and on every refresh. Token values
// are opaque: nothing checks their form or length.
struct TokenSet {
  std::string access_token;
  std::string refresh_token;
  std::string token_type;
  uint64_t expires_in = 0;  // seconds, counted from when the set was obtained
  std::optional<std::string> tenant;
  // The server's half of the content-cache key. Only ever read: it is never
  // written, so a set that went through StoredTokens comes back without it.
  std::optional<std::string> cache_key;
};

// The sign-in state of one storage as the core keeps it between runs, in the
// secret "tokens:" + storage key.
struct StoredTokens {
  TokenSet set;
  Timestamp obtained_at;                 // when this client took the set
  std::optional<std::string> device_id;  // sent as x-bm-device once registered
};

// The field of a TokenSet that `key` names (0 to 5), or -1 for a key that is to
// be skipped with its value. Keys match exactly, byte for byte.
int token_set_field(std::string_view key);

// Reads a stored record: exactly one JSON value with only whitespace around it.
// `obtained_at` takes RFC 3339 alone (an offset is required).
bool read_stored_tokens(std::string_view text, StoredTokens& out, json::Error& error);

// The compact text of a stored record: set (with tenant as null when not set and
// never cache_key), obtained_at in UTC ending in "Z", device_id (null when not set).
std::string write_stored_tokens(const StoredTokens& v);

// The persisted time of a stored record: read as RFC 3339 only, written in UTC
// with a trailing "Z".
struct Rfc3339ZCodec {
  static bool read(json::Reader& r, Timestamp& out);
  static void write(json::Writer& w, const Timestamp& v) { w.string(format_timestamp_z(v)); }
  static nlohmann::json to_value(const Timestamp& v) { return format_timestamp_z(v); }
};

}  // namespace bm::api

template <>
struct bm::json::Record<bm::api::TokenSet> {
  using T = bm::api::TokenSet;
  static constexpr std::string_view type_name = "TokenSet";
  static constexpr auto fields = std::make_tuple(
      required("access_token", &T::access_token), required("refresh_token", &T::refresh_token),
      required("token_type", &T::token_type), required("expires_in", &T::expires_in),
      optional("tenant", &T::tenant).null_when_unset(),
      optional("cache_key", &T::cache_key).read_only());
};

template <>
struct bm::json::Record<bm::api::StoredTokens> {
  using T = bm::api::StoredTokens;
  static constexpr std::string_view type_name = "StoredTokens";
  static constexpr auto fields = std::make_tuple(
      required("set", &T::set), required<bm::api::Rfc3339ZCodec>("obtained_at", &T::obtained_at),
      optional("device_id", &T::device_id).null_when_unset());
};
