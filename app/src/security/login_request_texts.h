#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace brimsel {

// A code of 6 or more ASCII digits in groups of 3 ("123 456 7"); anything
// else as it is, trimmed.
QString formatLoginCode(const QString& code);
// The browser's and the system's names from a user agent joined by ", ", or
// none when neither is known.
std::optional<QString> describeBrowser(const std::optional<QString>& userAgent);
// "m:ss"; a negative duration counts as zero.
QString loginRequestLeft(std::chrono::microseconds left);

}  // namespace brimsel
