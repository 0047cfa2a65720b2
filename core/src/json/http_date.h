#pragma once

#include <optional>
#include <string_view>

#include "json/time.h"

namespace bm::client {

// Reads an RFC 2822 date-time, the form of the HTTP Date header
// ("Sat, 19 Dec 2026 00:11:01 GMT", "19 Dec 2026 03:11 +0300"), as the UTC
// instant it names: an optional day name that must match the date, the day,
// the English month abbreviation, the year (two- and three-digit years as the
// obsolete form counts them), hours and minutes with optional seconds (60 for
// a leap second), and a zone as +hhmm/-hhmm, UT, GMT, the US zone names or a
// military letter (taken as UTC, as the standard advises). Names are read
// without regard to case; runs of blanks separate the parts; a comment in
// parentheses may follow. Anything else, such as an RFC 3339 text, gives
// nothing.
std::optional<Timestamp> parse_rfc2822(std::string_view text);

}  // namespace bm::client
