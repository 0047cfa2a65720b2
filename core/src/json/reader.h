#pragma once

#include <cstddef>
#include <cstdint>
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
  int peek_ws();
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
  bool read_string(std::string& out, std::string_view expected = "a string");
  // The same as a view, valid until the next read.
  bool read_string_view(std::string_view& out, std::string_view expected = "a string");
  bool read_bool(bool& out);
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
  bool read_null_or(bool& is_null);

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
  bool object_colon();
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
  bool parse_ident(std::string_view rest);
  // A whole number within [min, max], else "invalid value"/"invalid type"
  // naming `name` ("u32").
  bool read_integer(Number& n, int64_t min, uint64_t max, std::string_view name);
  bool parse_number_value(bool positive, Number& out);
  bool parse_string_body(std::string_view& out);  // after the opening quote
  bool parse_escape();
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
