/*
 * Builds display texts from a login code, a browser's user agent and a remaining duration. The
 * functions share no state and can be called in any order. Input that does not fit comes back
 * trimmed, as none or as zero time, so callers need no error path.
 */
#include "security/login_request_texts.h"

#include <QStringList>
#include <utility>

namespace brimsel {

QString formatLoginCode(const QString& code) {
  const QString trimmed = code.trimmed();
  if (trimmed.size() < 6) return trimmed;
  for (const QChar c : trimmed)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return trimmed;
  QStringList groups;
  // The last group takes what is left, since mid() stops at the end: "12345678" gives "123 456
  // 78".
  for (int i = 0; i < trimmed.size(); i += 3) groups << trimmed.mid(i, 3);
  return groups.join(QLatin1Char(' '));
}

std::optional<QString> describeBrowser(const std::optional<QString>& userAgent) {
  if (!userAgent || userAgent->trimmed().isEmpty()) return std::nullopt;
  // The order matters: Edge and Opera also name Chrome, Android names Linux.
  static const std::pair<const char*, const char*> browsers[] = {
      {"YaBrowser/", "Яндекс Браузер"}, {"Edg/", "Edge"},      {"OPR/", "Opera"},
      {"Firefox/", "Firefox"},          {"Chrome/", "Chrome"}, {"Chromium/", "Chromium"},
      {"Version/", "Safari"},
  };
  // The first match wins here too: iPhone and iPad agents also contain "Mac OS X", so their tokens
  // must stay above it.
  static const std::pair<const char*, const char*> systems[] = {
      {"Windows", "Windows"}, {"Android", "Android"}, {"iPhone", "iOS"},    {"iPad", "iPadOS"},
      {"Mac OS X", "macOS"},  {"Macintosh", "macOS"}, {"CrOS", "ChromeOS"}, {"Linux", "Linux"},
  };
  QStringList names;
  for (const auto& [token, name] : browsers) {
    if (userAgent->contains(QLatin1String(token))) {
      names << QString::fromUtf8(name);
      break;
    }
  }
  for (const auto& [token, name] : systems) {
    if (userAgent->contains(QLatin1String(token))) {
      names << QString::fromUtf8(name);
      break;
    }
  }
  if (names.isEmpty()) return std::nullopt;
  return names.join(QStringLiteral(", "));
}

QString loginRequestLeft(std::chrono::microseconds left) {
  // Part seconds are cut off: 125.9 s counts as 125 and gives "2:05". Minutes are not padded and
  // may pass 59.
  const qint64 s = left.count() < 0 ? 0 : left.count() / 1'000'000;
  return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace brimsel
