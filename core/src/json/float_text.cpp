#include "json/float_text.h"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace bm::json {
namespace {

// The shortest round-trip digits of |f| (no leading or trailing zeros except
// for zero itself, which is "0") and the place of the decimal point: the value
// is 0.DIGITS times ten to the power `point`.
struct Digits {
  bool negative;
  std::string digits;
  int point;
};

Digits shortest_digits(double f) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  Digits d{false, {}, 0};
  if (!text.empty() && text.front() == '-') {
    d.negative = true;
    text.remove_prefix(1);
  }
  size_t e = text.find('e');
  for (char c : text.substr(0, e)) {
    if (c != '.') d.digits += c;
  }
  int exponent = 0;
  std::string_view exp_text = text.substr(e + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  d.point = exponent + 1;
  return d;
}

// Plain notation: digits around the point, at least one digit on each side.
std::string plain(const Digits& d) {
  std::string out = d.negative ? "-" : "";
  int n = static_cast<int>(d.digits.size());
  if (d.point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-d.point), '0');
    out += d.digits;
  } else if (d.point >= n) {
    out += d.digits;
    out.append(static_cast<size_t>(d.point - n), '0');
    out += ".0";
  } else {
    out.append(d.digits, 0, static_cast<size_t>(d.point));
    out += '.';
    out.append(d.digits, static_cast<size_t>(d.point));
  }
  return out;
}

// d[.ddd]e<exp>; `python` adds the sign always and pads to two digits.
std::string scientific(const Digits& d, bool python) {
  std::string out = d.negative ? "-" : "";
  out += d.digits[0];
  if (d.digits.size() > 1) {
    out += '.';
    out.append(d.digits, 1);
  }
  int exponent = d.point - 1;
  out += 'e';
  if (exponent < 0) {
    out += '-';
  } else if (python) {
    out += '+';
  }
  int magnitude = std::abs(exponent);
  if (python && magnitude < 10) out += '0';
  out += std::to_string(magnitude);
  return out;
}

}  // namespace

std::string float_text(double f) {
  Digits d = shortest_digits(f);
  if (d.point <= -4 || d.point > 16) return scientific(d, true);
  return plain(d);
}

std::string float_message_text(double f) {
  Digits d = shortest_digits(f);
  if (d.point <= -5 || d.point > 16) return scientific(d, false);
  return plain(d);
}

}  // namespace bm::json
