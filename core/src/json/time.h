#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/codec.h"

namespace bm {

// An instant in UTC: whole seconds since 1970-01-01T00:00:00Z and the
// nanoseconds within that second. A leap second (:60) is held as the second
// :59 with nanos of 1,000,000,000 or more, so it stays within its minute.
struct Timestamp {
  int64_t secs = 0;
  uint32_t nanos = 0;

  auto operator<=>(const Timestamp&) const = default;

  static Timestamp now();
};

// The lenient parser of server time texts: RFC 3339 with any offset (T, t or a
// blank between date and time; Z, z or ±HH:MM with + - or U+2212), then the
// naive UTC forms "%Y-%m-%dT%H:%M:%S%.f" and "%Y-%m-%d %H:%M:%S%.f". The whole
// text must fit one reading; otherwise nothing.
std::optional<Timestamp> parse_timestamp(std::string_view text);

// RFC 3339 only (the first reading of parse_timestamp).
std::optional<Timestamp> parse_rfc3339(std::string_view text);

// RFC 3339 in UTC with "+00:00": seconds always, a fraction of 3, 6 or 9 digits
// only when it is not zero. 2024-05-01T09:00:00.250+00:00
std::string format_timestamp(Timestamp t);

// The same with a trailing "Z" instead of "+00:00".
std::string format_timestamp_z(Timestamp t);

// The longest text of format_timestamp and format_timestamp_z.
inline constexpr size_t kTimestampTextMax = 64;

// The text of format_timestamp in a buffer of its own, for a writer that
// copies it on.
struct TimestampText {
  char bytes[kTimestampTextMax];
  size_t size = 0;
  std::string_view view() const { return {bytes, size}; }
};
TimestampText timestamp_text(Timestamp t);
// The same text written at `out` (room for kTimestampTextMax bytes); where
// it ends.
char* put_timestamp_text(char* out, Timestamp t);

namespace json {

// A required time: a JSON string read by parse_timestamp; a text that does not
// read fails with "время не разобралось: {text}".
template <>
struct Codec<Timestamp> {
  static bool read(Reader& r, Timestamp& out);
  static void write(Writer& w, const Timestamp& v) { w.string(timestamp_text(v).view()); }
  static char* write_direct(DirectText& out, char* p, const Timestamp& v) {
    p = out.room(p, kTimestampTextMax + 2);
    *p++ = '"';
    p = put_timestamp_text(p, v);
    *p++ = '"';
    return p;
  }
  static nlohmann::json to_value(const Timestamp& v) { return format_timestamp(v); }
};

// An optional time: null, an absent key and the empty text give no time.
template <>
struct Codec<std::optional<Timestamp>> {
  static bool read(Reader& r, std::optional<Timestamp>& out);
  static void write(Writer& w, const std::optional<Timestamp>& v) {
    if (v) {
      w.string(timestamp_text(*v).view());
    } else {
      w.null();
    }
  }
  static char* write_direct(DirectText& out, char* p, const std::optional<Timestamp>& v) {
    return v ? Codec<Timestamp>::write_direct(out, p, *v) : out.null(p);
  }
  static nlohmann::json to_value(const std::optional<Timestamp>& v) {
    return v ? nlohmann::json(format_timestamp(*v)) : nlohmann::json(nullptr);
  }
};

}  // namespace json
}  // namespace bm
