#pragma once

#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bm::json {

// Memory outside a writer that its text goes to, in place of the writer's own
// text (Writer::write_to): records are written into it straight, with no
// copy between.
class TextSink {
 public:
  virtual ~TextSink() = default;
  // At least `n` writable bytes where the text ends. A sink that cannot grow
  // hands out memory whose bytes are dropped.
  virtual char* room(size_t n) = 0;
  // The first `n` bytes at the last room() belong to the text now.
  virtual void commit(size_t n) = 0;
};

// Writes JSON text straight from records, keys in the order they are given.
// Compact by default; pretty output indents by two blanks per level with a
// blank after each colon, the same text as Python's json.dumps(indent=2,
// ensure_ascii=False). Strings are escaped as JSON requires (quote, backslash,
// control characters) and every other character is written as it is. Floats
// take the shortest digits that read back the same, in Python's notation
// ("7.0", "100000.0", "1e+16", "1e-05"); NaN and infinities become null.
//
// A writer made with SortedKeys writes compact text in the order a generic
// value keeps: every record writes its keys in ascending byte order, and
// generic values are written as nlohmann writes them. Records written so
// give byte for byte the text of their to_value() dumped by nlohmann, the
// form of the call replies. A generic value that nlohmann refuses (a text
// that is not UTF-8) is written byte for byte, so that a check of the whole
// text finds it.
//
// Records in compact text are written through a DirectText (below), which
// gives the same bytes as the calls one by one.
class Writer {
 public:
  struct SortedKeys {};

  explicit Writer(bool pretty = false) : pretty_(pretty) {}
  explicit Writer(SortedKeys) : pretty_(false), sorted_keys_(true) {}

  // Whether records write their keys sorted (see SortedKeys).
  bool sorted_keys() const { return sorted_keys_; }
  bool pretty() const { return pretty_; }
  // Room for `bytes` more bytes of text.
  void reserve(size_t bytes) { out_.reserve(out_.size() + bytes); }
  // From now on the text goes to `sink` (compact text only): records write
  // straight into it, and what the other calls write reaches it by spill().
  void write_to(TextSink* sink) { sink_ = sink; }
  // Moves the text written since the last spill to the sink, if any.
  void spill();

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view k);
  // A key that needs no escape, given as the text that follows a member
  // before it: `,"name":`. Writes what key(name) writes, in one append where
  // the text is compact.
  void plain_key(std::string_view text) {
    if (!pretty_ && !after_key_ && !counts_.empty()) {
      out_.append(counts_.back()++ > 0 ? text : text.substr(1));
      after_key_ = true;
      return;
    }
    key(text.substr(2, text.size() - 4));
  }

  void string(std::string_view s);
  void null();
  void boolean(bool b);
  void u64(uint64_t v);
  void i64(int64_t v);
  void f64(double v);
  // A generic value; its object keys come out in ascending byte order.
  void value(const nlohmann::json& v);
  // Already-written JSON text of one value.
  void raw(std::string_view text);

  const std::string& str() const& { return out_; }
  std::string str() && { return std::move(out_); }
  // Takes the text written so far and goes on writing where it stopped:
  // taken between two values, the pieces one after the other are the text
  // that str() would have given. The writer starts the next piece empty.
  std::string take_text() {
    clean_ = true;
    return std::exchange(out_, std::string());
  }
  // Drops the text written so far (read it with str() first) and goes on
  // writing where it stopped, in the room the text took.
  void clear_text() {
    clean_ = true;
    out_.clear();
  }
  // Whether the text since the start, or since it was last taken or cleared,
  // is UTF-8 and holds no NUL byte. The writer escapes every NUL of a string
  // and checks the strings, keys and generic values it writes, so only a
  // text that is not UTF-8 among them, or raw() text, makes it false.
  bool text_clean() const { return clean_; }

 private:
  friend class DirectText;

  void before_value();
  void newline_indent();
  void own_value(const nlohmann::json& v);
  // Notes a string or key written as it is, for text_clean().
  void check_text(std::string_view s);

  std::string out_;
  TextSink* sink_ = nullptr;
  bool pretty_;
  bool sorted_keys_ = false;
  bool clean_ = true;
  // One entry per open container: how many members it has so far.
  std::vector<size_t> counts_;
  bool after_key_ = false;
};

// Compact text written straight to memory, for the records (record.h): the
// caller moves a pointer through a buffer of the DirectText's own, asking
// ahead with room() for the bytes that each piece may take, and the buffer
// reaches the writer's text in one append when it fills up or the value
// ends; a writer with a sink hands out the sink's own memory instead. The
// pieces give the bytes that the writer's calls give.
//
//   DirectText out(w);        // the writer's next value starts here
//   char* p = out.begin();
//   p = out.room(p, 1);
//   *p++ = '{';
//   ...
//   out.end(p);
class DirectText {
 public:
  // The most that one room() gives.
  static constexpr size_t kSize = 4096;

  // Starts a value of `w`, which writes compact text, at its place (after
  // the comma that the value takes in its container, if any).
  explicit DirectText(Writer& w) : w_(w) {
    w_.before_value();
    start_ = w_.sink_ == nullptr ? buf_ : sink_room();
  }
  DirectText(const DirectText&) = delete;
  DirectText& operator=(const DirectText&) = delete;

  bool sorted_keys() const { return w_.sorted_keys_; }

  char* begin() { return start_; }
  // `p`, or the buffer's start once the text before `p` went to the writer:
  // room for `n` (at most kSize) bytes either way.
  char* room(char* p, size_t n) {
    return static_cast<size_t>(start_ + kSize - p) >= n ? p : flush(p);
  }
  // Hands the text before `p` to the writer; the value is written.
  void end(char* p) { hand_over(p); }

  // A JSON string literal of `s`, as Writer::string writes it.
  char* string(char* p, std::string_view s);
  // A number in decimal.
  char* u64(char* p, uint64_t v) {
    p = room(p, 20);
    if (v < 10) {
      *p = static_cast<char>('0' + v);
      return p + 1;
    }
    return u64_digits(p, v);
  }
  char* i64(char* p, int64_t v);
  char* boolean(char* p, bool b) {
    p = room(p, 5);
    if (b) {
      std::memcpy(p, "true", 4);
      return p + 4;
    }
    std::memcpy(p, "false", 5);
    return p + 5;
  }
  char* null(char* p) {
    p = room(p, 4);
    std::memcpy(p, "null", 4);
    return p + 4;
  }
  // The writer, for a member's value written by its calls: the text before
  // `p` has gone to it, and it stands after the member's key.
  Writer& member_writer(char* p);
  // Back from member_writer(): where the text goes on.
  char* member_written();

 private:
  char* flush(char* p);
  // The text before `p` goes to the writer or its sink.
  void hand_over(char* p);
  // The writer's own text spilled, then kSize bytes of the sink.
  char* sink_room();
  char* u64_digits(char* p, uint64_t v);
  char* long_string(char* p, std::string_view s);

  Writer& w_;
  char* start_;
  char buf_[kSize];
};

// Appends `s` as a JSON string literal.
void write_escaped(std::string& out, std::string_view s);

// The compact text of a generic value (keys sorted). Texts that are not UTF-8
// are written byte for byte, never refused.
std::string dump(const nlohmann::json& v);

}  // namespace bm::json
