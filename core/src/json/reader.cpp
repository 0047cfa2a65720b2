/*
 * Reads JSON by recursive descent over one text, with a single position that moves forward. The
 * codecs ask for typed values, while parse_value builds a generic tree and skip_value only checks
 * what it passes. A container is read as enter, then next_key or next_element until `has` is
 * false, then leave and end_object or end_array. A failed read returns false up the call chain,
 * and the first error recorded is the one that stays. An error can be recorded without a place,
 * which fix_position or recover_end then fills in.
 */
#include "json/reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>

#include "encoding/debug_quote.h"
#include "json/float_text.h"

namespace bm::json {
namespace {

// Takes an int, so the -1 that peek gives at the end of the text is simply not a blank.
bool is_ws(int c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// For a well-formed number text that is out of the range of a double: true
// when its magnitude is below one (it underflowed), false when it overflowed.
// The order of magnitude is the place of the first non-zero digit plus the
// exponent, which may itself be far beyond any integer type.
bool number_is_tiny(const char* p, const char* end) {
  if (p < end && *p == '-') ++p;
  int64_t place = 0;  // decimal place of the first non-zero digit, 0 = units
  bool found = false;
  int64_t int_digits = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    if (!found && *p != '0') {
      // Counting starts at the first non-zero digit, so 123 ends with three digits and place 2,
      // the hundreds.
      found = true;
      place = 0;
      int_digits = 0;
    }
    if (found) ++int_digits;
  }
  if (found) place = int_digits - 1;
  if (p < end && *p == '.') {
    ++p;
    int64_t k = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
      ++k;
      if (!found && *p != '0') {
        found = true;
        // In 0.001 the first non-zero digit is the third after the point, so the place is -3.
        place = -k;
      }
    }
  }
  if (!found) return true;  // zero never overflows
  bool negative_exp = false;
  int64_t exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) negative_exp = *p++ == '-';
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
      // Further digits are passed over once the cap is reached, so the exponent stays below ten
      // times the cap and cannot overflow.
      if (exponent < 1'000'000'000'000) exponent = exponent * 10 + (*p - '0');
    }
  }
  // The digit counts are bounded by the text size, far below the cap above.
  int64_t magnitude = place + (negative_exp ? -exponent : exponent);
  // 1e-400 gives 0 - 400 and is tiny; 1e400 gives 400 and is not.
  return magnitude < 0;
}

}  // namespace

std::string Error::describe() const {
  if (!has_position()) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string describe_float(double f) {
  // These are answered here because float_message_text accepts finite values only.
  if (std::isnan(f)) return "NaN";
  if (std::isinf(f)) return f < 0 ? "-inf" : "inf";
  return float_message_text(f);
}

std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::U64:
      return "integer `" + std::to_string(n.u) + "`";
    case Number::Kind::I64:
      return "integer `" + std::to_string(n.i) + "`";
    case Number::Kind::F64:
      return "floating point `" + describe_float(n.f) + "`";
  }
  return {};
}

std::string describe_string(std::string_view s) { return "string " + debug_quoted(s); }

Reader::Position Reader::position_of(size_t index) const {
  index = std::min(index, text_.size());
  // An empty text may have no storage at all, and memchr takes no null.
  if (index == 0) return {1, 0};
  size_t line = 1;
  size_t line_start = 0;
  const char* base = text_.data();
  for (const char* p = static_cast<const char*>(std::memchr(base, '\n', index)); p != nullptr;
       p = static_cast<const char*>(std::memchr(p + 1, '\n', index - (p + 1 - base)))) {
    ++line;
    line_start = static_cast<size_t>(p - base) + 1;
    // The line break was the last byte counted, so nothing is left to search.
    if (line_start >= index) break;
  }
  return {line, index - line_start};
}

// For a byte already consumed: the place named is that of the last byte passed. An error recorded
// earlier is kept, so an outer reader can fail again without hiding the cause.
bool Reader::fail(std::string message) {
  if (!error_) {
    auto p = position_of(pos_);
    error_ = Error{std::move(message), p.line, p.column};
  }
  return false;
}

// For a byte that was looked at but not consumed: one is added so that the place names that byte.
// At the end of the text the place stays at the last byte.
bool Reader::fail_peek(std::string message) {
  if (!error_) {
    auto p = position_of(std::min(text_.size(), pos_ + 1));
    error_ = Error{std::move(message), p.line, p.column};
  }
  return false;
}

bool Reader::fail_custom(std::string message) {
  if (!error_) error_ = Error{std::move(message), 0, 0};
  return false;
}

// Does nothing without an error or when the place is set, so calling it at several levels keeps
// the innermost place.
void Reader::fix_position() {
  if (error_ && !error_->has_position()) {
    auto p = position_of(pos_);
    error_->line = p.line;
    error_->column = p.column;
  }
}

int Reader::skip_ws() {
  while (pos_ < text_.size() && is_ws(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  return peek();
}

// Matches the rest of a literal whose first letter the caller has consumed. The whole comparison
// settles the usual case; the loop then finds the exact byte that differs, so that the error
// points at it.
bool Reader::parse_ident(std::string_view rest) {
  if (text_.size() - pos_ >= rest.size() && text_.compare(pos_, rest.size(), rest) == 0) {
    pos_ += rest.size();
    return true;
  }
  for (char expected : rest) {
    if (pos_ >= text_.size()) return fail("EOF while parsing a value");
    char c = text_[pos_++];
    if (c != expected) return fail("expected ident");
  }
  return true;
}

// Reads a number by the JSON grammar from its first digit on; for a negative one the caller has
// already consumed the minus sign. Whole numbers that fit 64 bits keep their exact value,
// everything else becomes a double.
bool Reader::parse_number_value(bool positive, Number& out) {
  // The first digit decides: one leading zero at most.
  size_t start = pos_;
  if (!positive) --start;  // include the '-' already consumed
  if (pos_ >= text_.size()) return fail("EOF while parsing a value");
  unsigned char c = static_cast<unsigned char>(text_[pos_++]);
  uint64_t significand = 0;
  bool overflow = false;
  if (c == '0') {
    int n = peek();
    // 01 is refused here; 0, 0.5 and 0e1 go on.
    if (n >= '0' && n <= '9') return fail_peek("invalid number");
  } else if (c >= '1' && c <= '9') {
    significand = c - '0';
    for (;;) {
      int n = peek();
      if (n < '0' || n > '9') break;
      uint64_t digit = static_cast<uint64_t>(n - '0');
      // Tests before multiplying, since the product could wrap. At 1844674407370955161 a next
      // digit 5 still fits, while a 6 lowers the limit to 1844674407370955160 and overflows.
      if (!overflow && (significand > (std::numeric_limits<uint64_t>::max() - digit) / 10)) {
        overflow = true;
      }
      if (!overflow) significand = significand * 10 + digit;
      // After an overflow the digits are still consumed, because the whole text is converted as a
      // double below.
      ++pos_;
    }
  } else {
    return fail("invalid number");
  }
  bool is_float = overflow;
  if (peek() == '.') {
    is_float = true;
    ++pos_;
    bool digit = false;
    while (peek() >= '0' && peek() <= '9') {
      ++pos_;
      digit = true;
    }
    // The point needs a digit after it, so "1." fails. The end of the text gets its own message.
    if (!digit) {
      if (peek() == -1) return fail_peek("EOF while parsing a value");
      return fail_peek("invalid number");
    }
  }
  if (peek() == 'e' || peek() == 'E') {
    is_float = true;
    ++pos_;
    if (peek() == '+' || peek() == '-') ++pos_;
    if (pos_ >= text_.size()) return fail("EOF while parsing a value");
    unsigned char e = static_cast<unsigned char>(text_[pos_++]);
    if (e < '0' || e > '9') return fail("invalid number");
    while (peek() >= '0' && peek() <= '9') ++pos_;
  }
  if (!is_float) {
    if (positive) {
      out.kind = Number::Kind::U64;
      out.u = significand;
      return true;
    }
    // A negative value that does not fit (or minus zero) becomes a float.
    if (significand != 0 &&
        significand <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1) {
      out.kind = Number::Kind::I64;
      // The smallest int64 has no positive counterpart, so it is named directly instead of being
      // negated.
      out.i = significand == static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1
                  ? std::numeric_limits<int64_t>::min()
                  : -static_cast<int64_t>(significand);
      return true;
    }
    out.kind = Number::Kind::F64;
    // -0 arrives here with significand 0 and becomes -0.0, which keeps its sign; an integer zero
    // could not.
    out.f = -static_cast<double>(significand);
    return true;
  }
  // The span starts at the minus sign, if there is one, and its grammar is already checked, so the
  // conversion can only fail on range.
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  double value = 0;
  auto res = std::from_chars(first, last, value);
  if (res.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is refused.
    if (!number_is_tiny(first, last)) return fail("number out of range");
    value = positive ? 0.0 : -0.0;
  } else if (res.ec != std::errc() || std::isinf(value)) {
    return fail("number out of range");
  }
  out.kind = Number::Kind::F64;
  out.f = value;
  return true;
}

// Goes one level down and steps over the opening bracket. The depth budget bounds the recursion of
// nested values, which would otherwise let a long run of brackets exhaust the stack. After the
// last item the caller pairs this with leave.
bool Reader::enter() {
  if (--remaining_depth_ == 0) return fail_peek("recursion limit exceeded");
  ++pos_;
  return true;
}

// Moves to the next key of an object. The caller starts with `first` true and passes the same
// variable each time. At the closing brace `has` is false and the brace stays for end_object. The
// key may lie in scratch text that the next read reuses, so it must be copied or used before the
// value is read.
bool Reader::next_key(std::string_view& key, bool& has, bool& first) {
  int c = peek_ws();
  if (c == '}') {
    has = false;
    return true;
  }
  if (c == ',' && !first) {
    ++pos_;
    c = peek_ws();
  } else if (c == -1) {
    return fail_peek("EOF while parsing an object");
  } else if (!first) {
    return fail_peek("expected `,` or `}`");
  }
  first = false;
  if (c == '"') {
    ++pos_;
    has = true;
    return parse_string_body(key);
  }
  // A closing brace directly after the opening one was handled above, so this one can only follow
  // a comma, as in {"a":1,}.
  if (c == '}') return fail_peek("trailing comma");
  if (c == -1) return fail_peek("EOF while parsing a value");
  return fail_peek("key must be a string");
}

bool Reader::object_colon_full() {
  int c = peek_ws();
  if (c == ':') {
    ++pos_;
    return true;
  }
  if (c == -1) return fail_peek("EOF while parsing an object");
  return fail_peek("expected `:`");
}

// After next_key has reported the end, the brace is next. The errors arise only when a caller
// stops before that.
bool Reader::end_object() {
  int c = peek_ws();
  if (c == '}') {
    ++pos_;
    return true;
  }
  if (c == ',') return fail_peek("trailing comma");
  if (c == -1) return fail_peek("EOF while parsing an object");
  return fail_peek("trailing characters");
}

// The list counterpart of next_key, with the same use of `first` and `has`; the closing bracket
// stays for end_array.
bool Reader::next_element(bool& has, bool& first) {
  int c = peek_ws();
  if (c == ']') {
    has = false;
    return true;
  }
  if (c == ',' && !first) {
    ++pos_;
    c = peek_ws();
  } else if (c == -1) {
    return fail_peek("EOF while parsing a list");
  } else if (!first) {
    return fail_peek("expected `,` or `]`");
  }
  first = false;
  if (c == ']') return fail_peek("trailing comma");
  if (c == -1) return fail_peek("EOF while parsing a value");
  // Only the separator is checked here. In [,1] the comma counts as the start of an item, and
  // parse_value_inner refuses it.
  has = true;
  return true;
}

bool Reader::end_array() {
  int c = peek_ws();
  if (c == ']') {
    ++pos_;
    return true;
  }
  // Looks past the comma to tell [1,] from a list with more items than the caller took.
  if (c == ',') {
    ++pos_;
    if (peek_ws() == ']') return fail_peek("trailing comma");
    return fail_peek("trailing characters");
  }
  if (c == -1) return fail_peek("EOF while parsing a list");
  return fail_peek("trailing characters");
}

// Gives a place to an error that a list or map item left without one. If the container's closing
// bracket comes next it is stepped over first, so the place names the bracket. In a list, a comma
// and the blanks after it are passed in the same way.
void Reader::recover_end(char close) {
  if (!error_ || error_->has_position()) return;
  int c = peek_ws();
  if (c == close) {
    ++pos_;
  } else if (close == ']' && c == ',') {
    ++pos_;
    peek_ws();
  }
  fix_position();
}

bool Reader::finish() {
  if (peek_ws() != -1) return fail_peek("trailing characters");
  return true;
}

// Reports a well-formed value of the wrong kind, and so returns false on every path. A scalar is
// read in full, both to quote it and to put the place at its end: true where a u64 belongs gives
// "invalid type: boolean `true`, expected u64". If the value itself is malformed, its syntax error
// is reported instead.
bool Reader::fail_invalid_type(std::string_view expected) {
  std::string found;
  int c = peek_ws();
  switch (c) {
    case 'n':
      ++pos_;
      if (!parse_ident("ull")) return false;
      found = "null";
      break;
    case 't':
      ++pos_;
      if (!parse_ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++pos_;
      if (!parse_ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '-': {
      ++pos_;
      Number n;
      if (!parse_number_value(false, n)) return false;
      found = describe_number(n);
      break;
    }
    case '"': {
      ++pos_;
      std::string_view s;
      if (!parse_string_body(s)) return false;
      found = describe_string(s);
      break;
    }
    // Lists and objects are named without being read; the bracket is not consumed, so the place is
    // the byte before it.
    case '[':
      found = "sequence";
      break;
    case '{':
      found = "map";
      break;
    default:
      if (c >= '0' && c <= '9') {
        Number n;
        if (!parse_number_value(true, n)) return false;
        found = describe_number(n);
        break;
      }
      if (c == -1) return fail_peek("EOF while parsing a value");
      return fail_peek("expected value");
  }
  fail_custom("invalid type: " + found + ", expected " + std::string(expected));
  fix_position();
  return false;
}

bool Reader::read_bool_full(bool& out) {
  int c = peek_ws();
  if (c == -1) return fail_peek("EOF while parsing a value");
  if (c == 't') {
    ++pos_;
    if (!parse_ident("rue")) return false;
    out = true;
    return true;
  }
  if (c == 'f') {
    ++pos_;
    if (!parse_ident("alse")) return false;
    out = false;
    return true;
  }
  return fail_invalid_type("a boolean");
}

// Accepts a number of any kind and leaves range and kind to the caller; `expected` is used only
// when the value is no number at all.
bool Reader::read_number(Number& out, std::string_view expected) {
  int c = peek_ws();
  if (c == -1) return fail_peek("EOF while parsing a value");
  if (c == '-') {
    ++pos_;
    return parse_number_value(false, out);
  }
  if (c >= '0' && c <= '9') return parse_number_value(true, out);
  return fail_invalid_type(expected);
}

// A short cut for plain unsigned numbers. False means only that the short cut does not apply:
// nothing is consumed and no error is recorded, so the caller can read the same place again in the
// general way. A leading blank or a minus sign is such a case.
bool Reader::plain_whole(uint64_t& out) {
  const char* p = text_.data() + pos_;
  const size_t left = text_.size() - pos_;
  if (left == 0 || p[0] < '0' || p[0] > '9') return false;
  uint64_t v = static_cast<uint64_t>(p[0] - '0');
  size_t n = 1;
  // Nineteen digits never overflow; a zero stands alone.
  if (v != 0) {
    for (; n < left && n < 19 && p[n] >= '0' && p[n] <= '9'; ++n) {
      v = v * 10 + static_cast<uint64_t>(p[n] - '0');
    }
  }
  // A twentieth digit, a digit after a leading zero, a fraction or an exponent goes to the general
  // reader, which also makes any error.
  if (n < left) {
    const char next = p[n];
    if ((next >= '0' && next <= '9') || next == '.' || next == 'e' || next == 'E') return false;
  }
  pos_ += n;
  out = v;
  return true;
}

// One bound for each kind is enough, since parse_number_value gives I64 only for negative numbers
// and U64 only for the others. With min 0 a negative number fails: -5 read as u32 gives "invalid
// value: integer `-5`, expected u32".
bool Reader::read_integer(Number& n, int64_t min, uint64_t max, std::string_view name) {
  if (!read_number(n, name)) return false;
  if ((n.kind == Number::Kind::U64 && n.u <= max) || (n.kind == Number::Kind::I64 && n.i >= min)) {
    return true;
  }
  // A fraction is the wrong kind of value; a whole number out of range the wrong value.
  const char* what = n.kind == Number::Kind::F64 ? "invalid type: " : "invalid value: ";
  fail_custom(what + describe_number(n) + ", expected " + std::string(name));
  fix_position();
  return false;
}

bool Reader::read_u64(uint64_t& out) {
  if (plain_whole(out)) return true;
  Number n;
  if (!read_integer(n, 0, std::numeric_limits<uint64_t>::max(), "u64")) return false;
  // With a minimum of 0 only the U64 kind passes, so n.u is the member that was set.
  out = n.u;
  return true;
}

bool Reader::read_u32(uint32_t& out) {
  Number n;
  if (!read_integer(n, 0, std::numeric_limits<uint32_t>::max(), "u32")) return false;
  out = static_cast<uint32_t>(n.u);
  return true;
}

bool Reader::read_u8(uint8_t& out) {
  Number n;
  if (!read_integer(n, 0, std::numeric_limits<uint8_t>::max(), "u8")) return false;
  out = static_cast<uint8_t>(n.u);
  return true;
}

bool Reader::read_i64(int64_t& out) {
  Number n;
  if (!read_integer(n, std::numeric_limits<int64_t>::min(),
                    static_cast<uint64_t>(std::numeric_limits<int64_t>::max()), "i64")) {
    return false;
  }
  // The kind says which member holds the number; the upper bound was checked, so the cast keeps
  // the value.
  out = n.kind == Number::Kind::I64 ? n.i : static_cast<int64_t>(n.u);
  return true;
}

bool Reader::read_i32(int32_t& out) {
  Number n;
  if (!read_integer(n, std::numeric_limits<int32_t>::min(),
                    static_cast<uint64_t>(std::numeric_limits<int32_t>::max()), "i32")) {
    return false;
  }
  out = static_cast<int32_t>(n.kind == Number::Kind::I64 ? n.i : static_cast<int64_t>(n.u));
  return true;
}

// Whole numbers are accepted too, so 7 reads as 7.0; beyond 2^53 they may be rounded.
bool Reader::read_f64(double& out) {
  Number n;
  if (!read_number(n, "f64")) return false;
  switch (n.kind) {
    case Number::Kind::U64:
      out = static_cast<double>(n.u);
      break;
    case Number::Kind::I64:
      out = static_cast<double>(n.i);
      break;
    case Number::Kind::F64:
      out = n.f;
      break;
  }
  return true;
}

// The recursion runs in parse_value_inner, so an error without a place gets it once, where the
// whole value failed.
bool Reader::parse_value(nlohmann::json& out) {
  if (!parse_value_inner(out)) {
    fix_position();
    return false;
  }
  return true;
}

// Replaces whatever `out` held. After a failure `out` may hold the part of the tree built so far,
// so callers must go by the result.
bool Reader::parse_value_inner(nlohmann::json& out) {
  int c = peek_ws();
  switch (c) {
    case -1:
      return fail_peek("EOF while parsing a value");
    case 'n':
      ++pos_;
      if (!parse_ident("ull")) return false;
      out = nullptr;
      return true;
    case 't':
      ++pos_;
      if (!parse_ident("rue")) return false;
      out = true;
      return true;
    case 'f':
      ++pos_;
      if (!parse_ident("alse")) return false;
      out = false;
      return true;
    case '"': {
      ++pos_;
      std::string_view s;
      if (!parse_string_body(s)) return false;
      out = s;
      return true;
    }
    case '[': {
      if (!enter()) return false;
      out = nlohmann::json::array();
      bool first = true;
      // Each item is read where it stays.
      auto& items = out.get_ref<nlohmann::json::array_t&>();
      for (;;) {
        bool has;
        if (!next_element(has, first)) return false;
        if (!has) break;
        // The item starts as null and is filled in place. The nested read writes only to that
        // item, so the reference to the list stays valid.
        if (!parse_value_inner(items.emplace_back())) return false;
      }
      leave();
      return end_array();
    }
    case '{': {
      if (!enter()) return false;
      out = nlohmann::json::object();
      bool first = true;
      auto& obj = out.get_ref<nlohmann::json::object_t&>();
      for (;;) {
        std::string_view key;
        bool has;
        if (!next_key(key, has, first)) return false;
        if (!has) break;
        // The entry is made before the value is read (an escaped key lives
        // in the scratch text, which the value may reuse) and the value is
        // read into it. Keys mostly come in order, so the end is tried
        // first; a key given twice finds its entry, and reading replaces
        // the value it held, so the last one stays.
        auto entry = obj.emplace_hint(obj.end(), std::piecewise_construct,
                                      std::forward_as_tuple(key), std::forward_as_tuple());
        if (!object_colon()) return false;
        if (!parse_value_inner(entry->second)) return false;
      }
      leave();
      return end_object();
    }
    default: {
      Number n;
      if (c == '-') {
        ++pos_;
        if (!parse_number_value(false, n)) return false;
      } else if (c >= '0' && c <= '9') {
        if (!parse_number_value(true, n)) return false;
      } else {
        return fail_peek("expected value");
      }
      // The tree keeps the three kinds apart, so large unsigned numbers are not squeezed through a
      // double.
      switch (n.kind) {
        case Number::Kind::U64:
          out = n.u;
          break;
        case Number::Kind::I64:
          out = n.i;
          break;
        case Number::Kind::F64:
          out = n.f;
          break;
      }
      return true;
    }
  }
}

// Passes over one value that the caller does not want, and gives an error a place as parse_value
// does.
bool Reader::skip_value() {
  if (!skip_value_inner()) {
    fix_position();
    return false;
  }
  return true;
}

// Follows the same grammar as parse_value_inner but builds no tree, so a malformed value fails
// even when it is skipped. A change to the grammar in one belongs in the other too.
bool Reader::skip_value_inner() {
  int c = peek_ws();
  switch (c) {
    case -1:
      return fail_peek("EOF while parsing a value");
    case 'n':
      ++pos_;
      return parse_ident("ull");
    case 't':
      ++pos_;
      return parse_ident("rue");
    case 'f':
      ++pos_;
      return parse_ident("alse");
    case '"': {
      ++pos_;
      std::string_view s;
      return parse_string_body(s);
    }
    case '[': {
      if (!enter()) return false;
      bool first = true;
      for (;;) {
        bool has;
        if (!next_element(has, first)) return false;
        if (!has) break;
        if (!skip_value_inner()) return false;
      }
      leave();
      return end_array();
    }
    case '{': {
      if (!enter()) return false;
      bool first = true;
      for (;;) {
        std::string_view key;
        bool has;
        if (!next_key(key, has, first)) return false;
        if (!has) break;
        // The key is dropped unread; its string was already checked by next_key.
        if (!object_colon() || !skip_value_inner()) return false;
      }
      leave();
      return end_object();
    }
    default: {
      Number n;
      if (c == '-') {
        ++pos_;
        return parse_number_value(false, n);
      }
      if (c >= '0' && c <= '9') return parse_number_value(true, n);
      return fail_peek("expected value");
    }
  }
}

// Reads one value that must fill the whole text: "1 2" fails in finish with "trailing characters",
// although `out` already holds 1. `error` is set only on failure.
bool parse(std::string_view text, nlohmann::json& out, Error& error) {
  Reader r(text);
  if (!r.parse_value(out) || !r.finish()) {
    error = r.take_error();
    return false;
  }
  return true;
}

}  // namespace bm::json
