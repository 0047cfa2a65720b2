#pragma once

#include <QString>
#include <optional>

#include "base/clock.h"

namespace brimsel {

// UTC ISO 8601 text ending in Z, with milliseconds and, when they are not
// zero, microseconds: 2025-03-01T08:15:42.123Z, 2025-03-01T08:15:42.123456Z.
QString isoUtc(TimePoint at);

// An ISO 8601 date-time ("2025-03-01", "2025-03-01T08:15", seconds and a
// fraction optional, "Z" or an offset "+03:00"/"+0300" optional). Without an
// offset the text is local time. None when it does not parse.
std::optional<TimePoint> parseIsoTime(const QString& text);

}  // namespace brimsel
