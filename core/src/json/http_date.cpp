/*
 * Turns the text of a mail or HTTP date into a Timestamp in two stages. A cursor first walks the
 * text from left to right, and a part that does not fit ends the read with nothing. Then the
 * numbers are checked against the calendar and the clock, and day arithmetic turns them into
 * seconds since 1970 in UTC, less the zone's offset.
 */
#include "json/http_date.h"

#include <array>
#include <cstdint>

#include "encoding/ascii_case.h"

namespace bm::client {

namespace {

// A place in the text that moves as parts are taken. A failed take stays where it was, but a
// failed number or word may already have passed some characters, so the caller gives up or resets.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : s_(text) {}

  bool at_end() const { return i_ >= s_.size(); }
  // Skips blanks; true when at least one was skipped.
  bool blanks() {
    size_t start = i_;
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
    return i_ > start;
  }
  bool take(char c) {
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  // Between `min` and `max` decimal digits.
  bool number(int min, int max, int& out, int* digits = nullptr) {
    int n = 0;
    out = 0;
    // With at most nine digits, as the calls here allow, the value stays within an int.
    while (i_ < s_.size() && n < max && s_[i_] >= '0' && s_[i_] <= '9') {
      out = out * 10 + (s_[i_] - '0');
      ++i_;
      ++n;
    }
    if (digits != nullptr) *digits = n;
    if (n < min) return false;
    // More digits than allowed make no number of this field.
    return at_end() || s_[i_] < '0' || s_[i_] > '9';
  }
  // A run of ASCII letters, lower-cased.
  std::string_view word(std::array<char, 8>& buf) {
    size_t n = 0;
    while (i_ < s_.size() && n < buf.size()) {
      char c = s_[i_];
      c = ascii_lower(c);
      if (c < 'a' || c > 'z') break;
      buf[n++] = c;
      ++i_;
    }
    // A letter still standing here means the buffer is full. A longer word gives an empty view,
    // just as no word does, though the cursor has moved.
    if (i_ < s_.size()) {
      char c = s_[i_];
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return {};  // too long
    }
    // The view points into the caller's buffer and lives no longer than it.
    return {buf.data(), n};
  }
  size_t pos() const { return i_; }
  void reset(size_t pos) { i_ = pos; }
  // A comment in parentheses, nested ones included.
  bool comment() {
    if (!take('(')) return false;
    int depth = 1;
    while (i_ < s_.size() && depth > 0) {
      char c = s_[i_++];
      // A backslash takes the next character with it, so a quoted bracket does not change the
      // depth.
      if (c == '\\' && i_ < s_.size()) {
        ++i_;
      } else if (c == '(') {
        ++depth;
      } else if (c == ')') {
        --depth;
      }
    }
    return depth == 0;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

// The index carries the meaning: Monday is 0 as in weekday(), and a month's number is its index
// plus 1.
constexpr std::array<std::string_view, 7> kDays{"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
constexpr std::array<std::string_view, 12> kMonths{"jan", "feb", "mar", "apr", "may", "jun",
                                                   "jul", "aug", "sep", "oct", "nov", "dec"};

bool leap_year(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int64_t y, int m) {
  static constexpr int kDaysIn[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap_year(y) ? 29 : kDaysIn[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t days_from_civil(int64_t y, int m, int d) {
  // The year is counted from March so that a leap day comes last; January and February belong to
  // the year before.
  y -= m <= 2 ? 1 : 0;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Days since 1 March: 1 April is month 1 of this count, so (153 + 2) / 5 = 31.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days. For 1970-01-01 the sum is 4 * 146097 + 135080 - 719468 =
  // 0.
  return era * 146097 + doe - 719468;
}

// Monday is 0.
int weekday(int64_t days) {
  // 1970-01-01 was a Thursday.
  int64_t w = (days + 3) % 7;
  // The remainder of a negative day count can be negative; adding 7 brings it back to 0..6.
  return static_cast<int>(w < 0 ? w + 7 : w);
}

// The zone's offset east of UTC in minutes.
bool zone(Cursor& c, int& offset) {
  int sign = 0;
  if (c.take('+')) {
    sign = 1;
  } else if (c.take('-')) {
    sign = -1;
  }
  if (sign != 0) {
    int hhmm = 0;
    if (!c.number(4, 4, hhmm)) return false;
    if (hhmm % 100 >= 60) return false;
    // +0330 gives 3 * 60 + 30 = 210 and -0330 gives -210.
    offset = sign * ((hhmm / 100) * 60 + hhmm % 100);
    return true;
  }
  std::array<char, 8> buf{};
  std::string_view name = c.word(buf);
  struct Named {
    std::string_view name;
    int hours;
  };
  static constexpr Named kNames[] = {{"ut", 0},   {"gmt", 0},  {"est", -5}, {"edt", -4},
                                     {"cst", -6}, {"cdt", -5}, {"mst", -7}, {"mdt", -6},
                                     {"pst", -8}, {"pdt", -7}};
  for (const auto& n : kNames) {
    if (name == n.name) {
      offset = n.hours * 60;
      return true;
    }
  }
  if (name.size() == 1 && name[0] != 'j') {
    offset = 0;
    return true;
  }
  return false;
}

}  // namespace

std::optional<Timestamp> parse_rfc2822(std::string_view text) {
  Cursor c(text);
  c.blanks();
  std::optional<int> day_name;
  {
    size_t start = c.pos();
    std::array<char, 8> buf{};
    std::string_view w = c.word(buf);
    if (!w.empty()) {
      for (size_t i = 0; i < kDays.size(); ++i) {
        if (w == kDays[i]) day_name = static_cast<int>(i);
      }
      if (!day_name) return std::nullopt;
      c.blanks();
      if (!c.take(',')) return std::nullopt;
      c.blanks();
    } else {
      // An overlong word has moved the cursor; back at its first letter, the day number below
      // refuses it.
      c.reset(start);
    }
  }
  int day = 0;
  if (!c.number(1, 2, day) || !c.blanks()) return std::nullopt;
  std::array<char, 8> buf{};
  std::string_view month_name = c.word(buf);
  int month = 0;
  for (size_t i = 0; i < kMonths.size(); ++i) {
    if (month_name == kMonths[i]) month = static_cast<int>(i) + 1;
  }
  if (month == 0 || !c.blanks()) return std::nullopt;
  int year = 0;
  int year_digits = 0;
  if (!c.number(2, 9, year, &year_digits) || !c.blanks()) return std::nullopt;
  if (year_digits == 2) {
    // 49 becomes 2049 and 50 becomes 1950; the three-digit 126 becomes 2026.
    year += year < 50 ? 2000 : 1900;
  } else if (year_digits == 3) {
    year += 1900;
  }
  int hour = 0;
  int minute = 0;
  int second = 0;
  if (!c.number(2, 2, hour) || !c.take(':') || !c.number(2, 2, minute)) return std::nullopt;
  if (c.take(':') && !c.number(2, 2, second)) return std::nullopt;
  if (!c.blanks()) return std::nullopt;
  int offset = 0;
  if (!zone(c, offset)) return std::nullopt;
  c.blanks();
  if (c.comment()) c.blanks();
  if (!c.at_end()) return std::nullopt;

  // The month is 1 to 12 by now, which the table in days_in_month relies on.
  if (day < 1 || day > days_in_month(year, month)) return std::nullopt;
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  const int64_t days = days_from_civil(year, month, day);
  if (day_name && *day_name != weekday(days)) return std::nullopt;

  Timestamp t;
  // A leap second is kept as second 59 plus a full second of nanoseconds, so 23:59:60 does not
  // turn into the next day's 00:00:00.
  const int64_t whole = second == 60 ? 59 : second;
  // The offset is east of UTC and so is taken away: 03:11 +0300 is 11460 - 180 * 60 = 660 seconds
  // into the day, 00:11 UTC.
  t.secs = days * 86400 + hour * 3600 + minute * 60 + whole - int64_t{offset} * 60;
  t.nanos = second == 60 ? 1'000'000'000u : 0u;
  return t;
}

}  // namespace bm::client
