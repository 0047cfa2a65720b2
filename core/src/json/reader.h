#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace bm::json {

// A reading failure: the message and, once known, the place where reading
// stopped (line from 1, column = bytes since the last line feed).
struct Error {
  std::string message;
  size_t line = 0;  // 0 while the place is not known yet
  size_t column = 0;

  bool has_position() const { return line != 0; }
  // "message at line L column C" (the message alone while no place is known).
  std::string describe() const;
};

// A number as the text wrote it: unsigned, negative or floating point.
struct Number {
  enum class Kind { U64, I64, F64 } kind = Kind::U64;
  uint64_t u = 0;
  int64_t i = 0;
  double f = 0;
};

// Describes a found value the way the reader's messages name it: "integer `7`",
// "floating point `1.0`", "string \"x\"", "boolean `true`", "null", "sequence", "map".
std::string describe_number(const Number& n);
std::string describe_string(std::string_view s);
std::string describe_float(double f);

// A key that a record reader expects, ready to be compared with the text in
// one go: the name and its closing quote laid out as two words, with masks
// for the bytes that count. The name is printable ASCII without '"' or '\\'
// (a field's name); a name of 16 bytes or more does not fit and is always
// read by the scan.
struct ExpectedKey {
  std::string_view name;
  bool fits = false;
  uint64_t words[2] = {0, 0};
  uint64_t masks[2] = {0, 0};

  constexpr explicit ExpectedKey(std::string_view n) : name(n), fits(n.size() < 16) {
    if (!fits) return;
    for (size_t i = 0; i <= n.size(); ++i) {
      const auto byte = static_cast<unsigned char>(i < n.size() ? n[i] : '"');
      const size_t at = i % 8;
      const int shift =
          static_cast<int>(std::endian::native == std::endian::little ? at * 8 : (7 - at) * 8);
      words[i / 8] |= uint64_t{byte} << shift;
      masks[i / 8] |= uint64_t{0xFF} << shift;
    }
  }
};

// The keys of a record as a reader expects them (record.h makes one for each
// record): the keys in field order and, for a key met out of order, the
// fields chained by the first byte of their key, so that it is looked for
// among the few that start alike. `first_alike` has an entry for each ASCII
// byte (the first field whose key starts with it) and `next_alike` one for
// each field (the next field whose key starts alike); kNone ends a chain.
struct ExpectedKeys {
  static constexpr uint8_t kNone = 0xFF;
  const ExpectedKey* keys;
  size_t count;
  const uint8_t* first_alike;
  const uint8_t* next_alike;
};

// A strict, one-pass pull reader over JSON text. It never throws: every method
// that can fail returns false and records the first error, after which the
// reader must not be used further. Messages and positions follow the usual
// rules of the record readers ("missing field `cmd` at line 1 column 2").
//
// Positions: fail() reports the current place (bytes consumed), fail_peek() the
// place just past the next byte, fail_custom() no place; fix_position() then
// gives a place-less error the current place, as the enclosing value ends.
class Reader {
 public:
  static constexpr int kMaxDepth = 128;

  explicit Reader(std::string_view text) : text_(text) {}

  bool failed() const { return error_.has_value(); }
  const Error& error() const { return *error_; }
  Error take_error() { return std::move(*error_); }

  bool fail(std::string message);
  bool fail_peek(std::string message);
  bool fail_custom(std::string message);
  void fix_position();

  // Skips blanks, tabs, line feeds and carriage returns; returns the next byte
  // (0..255) without consuming it, or -1 at the end of the text.
  int peek_ws() {
    // Most values follow their comma or colon directly.
    if (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) > ' ') {
      return static_cast<unsigned char>(text_[pos_]);
    }
    return skip_ws();
  }
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
  void eat() { ++pos_; }
  size_t index() const { return pos_; }
  std::string_view text() const { return text_; }

  // Any JSON value as a generic tree (objects keep keys in byte order, a
  // repeated key keeps its last value; numbers stay unsigned, signed or float).
  bool parse_value(nlohmann::json& out);
  // Any well-formed JSON value, discarded.
  bool skip_value();

  // Typed values. `expected` names what the caller wanted in "invalid type"
  // messages. Each fixes the error's place when the value ends.
  // read_string decodes straight into `out` and keeps its room; after a
  // failure `out` may hold a part of the text.
  bool read_string(std::string& out, std::string_view expected = "a string");
  // The same as a view, valid until the next read.
  bool read_string_view(std::string_view& out, std::string_view expected = "a string");
  bool read_bool(bool& out) {
    // A flag mostly follows its colon directly.
    const size_t left = text_.size() - pos_;
    if (left >= 4 && std::memcmp(text_.data() + pos_, "true", 4) == 0) {
      pos_ += 4;
      out = true;
      return true;
    }
    if (left >= 5 && std::memcmp(text_.data() + pos_, "false", 5) == 0) {
      pos_ += 5;
      out = false;
      return true;
    }
    return read_bool_full(out);
  }
  bool read_u64(uint64_t& out);
  bool read_u32(uint32_t& out);
  bool read_u8(uint8_t& out);
  bool read_i64(int64_t& out);
  bool read_i32(int32_t& out);
  bool read_f64(double& out);
  // A number of any kind (the generic form of a numeric field).
  bool read_number(Number& out, std::string_view expected);

  // For optional values: consumes a JSON null and sets `is_null`, or leaves the
  // next value in place.
  bool read_null_or(bool& is_null) {
    is_null = false;
    if (peek_ws() != 'n') return true;
    ++pos_;
    if (!parse_ident("ull")) return false;
    is_null = true;
    return true;
  }

  // The "invalid type: X, expected E" error for the value ahead (a scalar is
  // consumed to describe it; a '[' or '{' is not).
  bool fail_invalid_type(std::string_view expected);

  // Containers. enter() checks the nesting limit and consumes '[' or '{';
  // leave() restores the depth when the container is done.
  bool enter();
  void leave() { ++remaining_depth_; }
  // Object keys: `first` is true for the first key; `has` false at '}'. The
  // returned view stays valid until the next read.
  bool next_key(std::string_view& key, bool& has, bool& first);
  // For an object read as a record, whose keys mostly come in the order of
  // its fields: when the comma (unless `first`) and the key that follow are
  // one of `expected`, with nothing between, takes them without a scan and
  // returns the key's field number; otherwise takes nothing and returns -1,
  // and the key is read by next_key(). The key of field `hint` (the one
  // after the field read last) is tried first, then those that start alike.
  [[gnu::always_inline]] int take_field_key(const ExpectedKeys& expected, size_t hint, bool first) {
    size_t p = pos_;
    const size_t size = text_.size();
    if (!first) {
      if (p >= size || text_[p] != ',') return -1;
      ++p;
    }
    if (size - p <= 16 || text_[p] != '"') return -1;
    // The names hold nothing that would end or escape a string, so the key
    // is a name exactly when the name and a quote follow the quote.
    uint64_t w[2];
    std::memcpy(w, text_.data() + p + 1, sizeof w);
    auto is = [&w](const ExpectedKey& e) {
      return e.fits &&
             (((w[0] ^ e.words[0]) & e.masks[0]) | ((w[1] ^ e.words[1]) & e.masks[1])) == 0;
    };
    size_t k = hint;
    if (k >= expected.count || !is(expected.keys[k])) {
      const auto lead = static_cast<unsigned char>(text_[p + 1]);
      if (lead >= 0x80) return -1;
      k = expected.first_alike[lead];
      while (k != ExpectedKeys::kNone && !is(expected.keys[k])) k = expected.next_alike[k];
      if (k == ExpectedKeys::kNone) return -1;
    }
    pos_ = p + expected.keys[k].name.size() + 2;
    return static_cast<int>(k);
  }
  bool object_colon() {
    if (pos_ < text_.size() && text_[pos_] == ':') {
      ++pos_;
      return true;
    }
    return object_colon_full();
  }
  bool end_object();
  // Array elements: `has` false at ']'.
  bool next_element(bool& has, bool& first);
  bool end_array();
  // After a failure inside a container whose error has no place yet: does the
  // same skipping as end_object()/end_array() without reporting, so that the
  // place matches where a completed read would stop, then fixes the place.
  void recover_end(char close);

  // After the top-level value: only whitespace may follow.
  bool finish();

 private:
  struct Position {
    size_t line;
    size_t column;
  };
  Position position_of(size_t index) const;
  int skip_ws();
  bool read_bool_full(bool& out);
  bool object_colon_full();
  bool parse_ident(std::string_view rest);
  // A whole number within [min, max], else "invalid value"/"invalid type"
  // naming `name` ("u32").
  bool read_integer(Number& n, int64_t min, uint64_t max, std::string_view name);
  bool parse_number_value(bool positive, Number& out);
  // The common number, unsigned and whole, of at most 19 digits that the
  // text ends right after (no fraction, no exponent), read in one go and
  // consumed; false (nothing consumed) for anything else, which the full
  // reading then takes.
  bool plain_whole(uint64_t& out);
  // A string's body after its opening quote. A body without escapes comes
  // back as a view into the text; one with escapes is decoded into `buf`
  // (replacing what it held) and comes back as a view of it, with `decoded`
  // set.
  bool parse_string_body(std::string_view& out, std::string& buf, bool& decoded);
  bool parse_string_body(std::string_view& out) {
    bool decoded;
    return parse_string_body(out, scratch_, decoded);
  }
  bool parse_escape(std::string& buf);
  bool parse_value_inner(nlohmann::json& out);
  bool skip_value_inner();

  std::string_view text_;
  size_t pos_ = 0;
  int remaining_depth_ = kMaxDepth;
  std::string scratch_;
  std::optional<Error> error_;
};

// Reads a whole text as one generic value (nothing but whitespace may follow).
bool parse(std::string_view text, nlohmann::json& out, Error& error);

}  // namespace bm::json
