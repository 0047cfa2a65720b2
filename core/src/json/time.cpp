#include "json/time.h"

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace bm {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's formula).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

bool leap_year(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap_year(y) ? 29 : kDays[m - 1];
}

class Cursor {
 public:
  explicit Cursor(std::string_view s) : s_(s) {}
  bool digits(size_t n, unsigned& out) {
    if (pos_ + n > s_.size()) return false;
    out = 0;
    for (size_t i = 0; i < n; ++i) {
      char c = s_[pos_ + i];
      if (c < '0' || c > '9') return false;
      out = out * 10 + static_cast<unsigned>(c - '0');
    }
    pos_ += n;
    return true;
  }
  bool take(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool take(std::string_view t) {
    if (s_.substr(pos_, t.size()) == t) {
      pos_ += t.size();
      return true;
    }
    return false;
  }
  void skip(size_t n) { pos_ += n; }
  bool at_end() const { return pos_ == s_.size(); }
  int peek() const { return pos_ < s_.size() ? static_cast<unsigned char>(s_[pos_]) : -1; }

  // "." and one or more digits; the first nine are nanoseconds.
  bool fraction(uint32_t& nanos) {
    nanos = 0;
    if (!take('.')) return true;
    size_t n = 0;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
      if (n < 9) nanos = nanos * 10 + static_cast<uint32_t>(s_[pos_] - '0');
      ++n;
      ++pos_;
    }
    if (n == 0) return false;
    for (size_t i = n; i < 9; ++i) nanos *= 10;
    return true;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

struct Fields {
  unsigned year, month, day, hour, minute, second;
  uint32_t nanos;
};

// Eight bytes of a text as one little-endian word.
uint64_t word_at(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The word of an eight-byte layout and the mask of its separators (the
// bytes that are not '0', which stands for a digit).
struct Layout {
  uint64_t word = 0;
  uint64_t separators = 0;
  constexpr explicit Layout(const char (&text)[9]) {
    for (int i = 0; i < 8; ++i) {
      word |= uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
      if (text[i] != '0') separators |= uint64_t{0xFF} << (8 * i);
    }
  }
};

// The eight bytes of `w` as the digits 0..9, when `w` has the separators of
// `layout` and a decimal digit in every other byte.
bool layout_digits(uint64_t w, const Layout& layout, uint64_t& digits) {
  constexpr uint64_t kZeros = 0x3030303030303030ull;
  constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull;
  if ((w & layout.separators) != (layout.word & layout.separators)) return false;
  const uint64_t d = (w & ~layout.separators) | (kZeros & layout.separators);
  // Every byte 0x30..0x39: a high nibble of 3 that adding 6 keeps.
  if ((d & kHigh) != kZeros || ((d + 0x0606060606060606ull) & kHigh) != kZeros) return false;
  digits = d - kZeros;
  return true;
}

unsigned digit_at(uint64_t digits, int i) {
  return static_cast<unsigned>((digits >> (8 * i)) & 0xF);
}

// The date and the clock as servers mostly write them, "YYYY-MM-DDTHH:MM:SS"
// at the start of `s`, read a word at a time; false for any other layout,
// which the cursor then reads.
bool usual_date_clock(std::string_view s, Fields& f) {
  if constexpr (std::endian::native != std::endian::little) return false;
  if (s.size() < 19) return false;
  static constexpr Layout kDate("0000-00-");
  static constexpr Layout kDayClock("00T00:00");
  static constexpr Layout kClock("00:00:00");
  uint64_t date, day_clock, clock;
  if (!layout_digits(word_at(s.data()), kDate, date) ||
      !layout_digits(word_at(s.data() + 8), kDayClock, day_clock) ||
      !layout_digits(word_at(s.data() + 11), kClock, clock)) {
    return false;
  }
  f.year = ((digit_at(date, 0) * 10 + digit_at(date, 1)) * 10 + digit_at(date, 2)) * 10 +
           digit_at(date, 3);
  f.month = digit_at(date, 5) * 10 + digit_at(date, 6);
  f.day = digit_at(day_clock, 0) * 10 + digit_at(day_clock, 1);
  f.hour = digit_at(day_clock, 3) * 10 + digit_at(day_clock, 4);
  f.minute = digit_at(day_clock, 6) * 10 + digit_at(day_clock, 7);
  f.second = digit_at(clock, 6) * 10 + digit_at(clock, 7);
  return true;
}

// The fields checked against the calendar and the clock.
bool fields_valid(const Fields& f) {
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > days_in_month(f.year, f.month)) {
    return false;
  }
  return f.hour <= 23 && f.minute <= 59 && f.second <= 60;
}

// After the date and the clock: the fraction, and the fields checked
// against the calendar.
bool clock_end(Cursor& c, Fields& f) {
  if (!c.fraction(f.nanos)) return false;
  return fields_valid(f);
}

// The date, 'T', 't' or a blank, the clock and its fraction, checked
// against the calendar.
bool date_time(Cursor& c, std::string_view text, Fields& f) {
  if (usual_date_clock(text, f)) {
    c.skip(19);
    return clock_end(c, f);
  }
  if (!c.digits(4, f.year) || !c.take('-') || !c.digits(2, f.month) || !c.take('-') ||
      !c.digits(2, f.day)) {
    return false;
  }
  if (!(c.take('T') || c.take('t') || c.take(' '))) return false;
  if (!c.digits(2, f.hour) || !c.take(':') || !c.digits(2, f.minute) || !c.take(':') ||
      !c.digits(2, f.second)) {
    return false;
  }
  return clock_end(c, f);
}

Timestamp to_timestamp(const Fields& f, int64_t offset_secs) {
  unsigned second = f.second;
  uint32_t nanos = f.nanos;
  if (second == 60) {
    second = 59;
    nanos += 1'000'000'000u;
  }
  int64_t days = days_from_civil(f.year, f.month, f.day);
  int64_t secs = days * 86400 + f.hour * 3600 + f.minute * 60 + second - offset_secs;
  return Timestamp{secs, nanos};
}

// The zone of RFC 3339 (Z, z or ±HH:MM with + - or U+2212) and the end of
// the text.
bool zone(Cursor& c, int64_t& offset) {
  offset = 0;
  if (!c.take('Z') && !c.take('z')) {
    int sign;
    if (c.take('+')) {
      sign = 1;
    } else if (c.take('-') || c.take("\u2212")) {
      sign = -1;
    } else {
      return false;
    }
    unsigned oh, om;
    if (!c.digits(2, oh) || !c.take(':') || !c.digits(2, om)) return false;
    if (oh >= 24 || om >= 60) return false;
    offset = sign * static_cast<int64_t>(oh * 3600 + om * 60);
  }
  return c.at_end();
}

// Writes `v` as `width` decimal digits at `p` (v below 10^width).
char* put_digits(char* p, uint32_t v, int width) {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return p + width;
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes `v` (below 100) as two digits at `p`.
char* put_two(char* p, unsigned v) {
  std::memcpy(p, kDigitPairs + 2 * v, 2);
  return p + 2;
}

// The text of `t` up to its zone, written to `out` (room for
// kTimestampTextMax bytes); where it ends.
char* put_clock(Timestamp t, char* out) {
  int64_t days = t.secs >= 0 ? t.secs / 86400 : (t.secs - 86399) / 86400;
  int64_t rem = t.secs - days * 86400;
  int64_t y;
  unsigned m, d;
  civil_from_days(days, y, m, d);
  unsigned second = static_cast<unsigned>(rem % 60);
  uint32_t nanos = t.nanos;
  if (nanos >= 1'000'000'000u) {  // a leap second is shown as :60
    nanos -= 1'000'000'000u;
    second += 1;
  }
  const auto hour = static_cast<unsigned>(rem / 3600);
  const auto minute = static_cast<unsigned>((rem / 60) % 60);
  char* p = out;
  if (y < 0 || y > 9999 || nanos >= 1'000'000'000u) {
    // Years of other than four digits and out-of-range fractions, as printf
    // writes them.
    p += std::snprintf(p, kTimestampTextMax, "%04lld-%02u-%02uT%02u:%02u:%02u",
                       static_cast<long long>(y), m, d, hour, minute, second);
    if (nanos != 0) {
      const size_t room = kTimestampTextMax - static_cast<size_t>(p - out);
      if (nanos % 1'000'000 == 0) {
        p += std::snprintf(p, room, ".%03u", nanos / 1'000'000);
      } else if (nanos % 1'000 == 0) {
        p += std::snprintf(p, room, ".%06u", nanos / 1'000);
      } else {
        p += std::snprintf(p, room, ".%09u", nanos);
      }
    }
    return p;
  }
  // yyyy-mm-ddThh:mm:ss, two digits at a time.
  p = put_two(p, static_cast<unsigned>(y / 100));
  p = put_two(p, static_cast<unsigned>(y % 100));
  *p++ = '-';
  p = put_two(p, m);
  *p++ = '-';
  p = put_two(p, d);
  *p++ = 'T';
  p = put_two(p, hour);
  *p++ = ':';
  p = put_two(p, minute);
  *p++ = ':';
  p = put_two(p, second);
  if (nanos != 0) {
    *p++ = '.';
    if (nanos % 1'000'000 == 0) {
      p = put_digits(p, nanos / 1'000'000, 3);
    } else if (nanos % 1'000 == 0) {
      p = put_digits(p, nanos / 1'000, 6);
    } else {
      p = put_digits(p, nanos, 9);
    }
  }
  return p;
}

constexpr std::string_view kUtcOffset = "+00:00";

}  // namespace

Timestamp Timestamp::now() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  int64_t secs = ns / 1'000'000'000;
  int64_t rem = ns % 1'000'000'000;
  if (rem < 0) {
    rem += 1'000'000'000;
    --secs;
  }
  return Timestamp{secs, static_cast<uint32_t>(rem)};
}

std::optional<Timestamp> parse_rfc3339(std::string_view text) {
  Cursor c(text);
  Fields f{};
  int64_t offset = 0;
  if (!date_time(c, text, f) || !zone(c, offset)) return std::nullopt;
  return to_timestamp(f, offset);
}

std::optional<Timestamp> parse_timestamp(std::string_view text) {
  // One reading of the date and the clock serves the three forms: the naive
  // ones are RFC 3339 without its zone, with 'T' or a blank between.
  Fields f{};
  // The form servers mostly send: whole seconds in UTC with a Z.
  if (text.size() == 20 && text[19] == 'Z' && usual_date_clock(text, f)) {
    if (!fields_valid(f)) return std::nullopt;
    return to_timestamp(f, 0);
  }
  Cursor c(text);
  if (!date_time(c, text, f)) return std::nullopt;
  if (c.at_end()) {
    if (text[10] == 't') return std::nullopt;
    return to_timestamp(f, 0);
  }
  int64_t offset = 0;
  if (!zone(c, offset)) return std::nullopt;
  return to_timestamp(f, offset);
}

char* put_timestamp_text(char* out, Timestamp t) {
  char* p = put_clock(t, out);
  std::memcpy(p, kUtcOffset.data(), kUtcOffset.size());
  return p + kUtcOffset.size();
}

TimestampText timestamp_text(Timestamp t) {
  TimestampText text;
  text.size = static_cast<size_t>(put_timestamp_text(text.bytes, t) - text.bytes);
  return text;
}

std::string format_timestamp(Timestamp t) { return std::string(timestamp_text(t).view()); }

std::string format_timestamp_z(Timestamp t) {
  char bytes[kTimestampTextMax];
  char* p = put_clock(t, bytes);
  *p++ = 'Z';
  return std::string(bytes, static_cast<size_t>(p - bytes));
}

}  // namespace bm
