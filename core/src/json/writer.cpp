#include "json/writer.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "encoding/ascii_scan.h"
#include "encoding/utf8.h"
#include "json/float_text.h"

namespace bm::json {

namespace {

// Short texts that need no escape go out with their quotes (and what comes
// before or after them) in one append rather than byte by byte.
constexpr size_t kShortText = 120;

bool plain(std::string_view s) {
  return ascii::json_plain_run(reinterpret_cast<const unsigned char*>(s.data()), s.size(), false) ==
         s.size();
}

// Appends `lead` (at most two bytes), `s` quoted, then `trail` (at most one
// byte); `s` is plain and at most kShortText bytes.
void append_quoted(std::string& out, std::string_view lead, std::string_view s,
                   std::string_view trail) {
  // An empty view may have no data at all, so nothing is copied from it.
  char buf[kShortText + 5];
  char* end = std::copy(lead.begin(), lead.end(), buf);
  *end++ = '"';
  end = std::copy(s.begin(), s.end(), end);
  *end++ = '"';
  end = std::copy(trail.begin(), trail.end(), end);
  out.append(buf, static_cast<size_t>(end - buf));
}

// The integer in decimal, through a stack buffer (no temporary string).
template <class Int>
void append_decimal(std::string& out, Int v) {
  char buf[24];
  out.append(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}

// Strings longer than this go through write_escaped rather than the buffer
// of a DirectText, which keeps room for six bytes a byte.
constexpr size_t kLongString = 512;
static_assert(6 * kLongString + 10 <= DirectText::kSize);

constexpr char kHex[] = "0123456789abcdef";

// The letter of the two-byte escape of each byte that a string escapes, 'u'
// for those written as \u00XX.
constexpr std::array<char, '\\' + 1> kEscapeLetters = [] {
  std::array<char, '\\' + 1> out{};
  for (size_t c = 0; c < 0x20; ++c) out[c] = 'u';
  out['\b'] = 'b';
  out['\f'] = 'f';
  out['\n'] = 'n';
  out['\r'] = 'r';
  out['\t'] = 't';
  out['"'] = '"';
  out['\\'] = '\\';
  return out;
}();

// Writes the escape of `c` (one that a string escapes) at `p`.
char* put_escape(char* p, unsigned char c) {
  const char letter = kEscapeLetters[c];
  p[0] = '\\';
  p[1] = letter;
  if (letter != 'u') return p + 2;
  p[2] = '0';
  p[3] = '0';
  p[4] = kHex[c >> 4];
  p[5] = kHex[c & 0xF];
  return p + 6;
}

uint64_t load8(const unsigned char* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The `n` bytes at `p` (between sizeof(Half) and twice that) as the low
// bytes of a word, from two loads of a half that may overlap.
template <class Half>
uint64_t load_halves(const unsigned char* p, size_t n) {
  Half lo;
  Half hi;
  std::memcpy(&lo, p, sizeof lo);
  std::memcpy(&hi, p + n - sizeof hi, sizeof hi);
  return lo | (static_cast<uint64_t>(hi) << (8 * (n - sizeof hi)));
}

// The `n` (1 to 7) bytes at `p` as the low bytes of a word, the others zero,
// read without touching a byte past them.
uint64_t load_short(const unsigned char* p, size_t n) {
  if (n >= 4) return load_halves<uint32_t>(p, n);
  if (n >= 2) return load_halves<uint16_t>(p, n);
  return p[0];
}

#if defined(__SSE2__)
// Marks, one bit a byte, the bytes of `v` that a string escapes.
unsigned special_bytes(__m128i v) {
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
  const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), control)));
}
#endif

// Copies the `n` bytes at `s` to `out` when none of them is one to escape,
// and ORs them into `seen`; how many were copied: all `n`, or fewer (some
// of the plain leading ones) when a byte must be escaped. Blocks of sixteen
// go first, the last block overlapping the one before; a text of eight to
// fifteen bytes goes as two words that may overlap, a shorter one as one
// word. `out` has room for `n` + 8 bytes, as a word is stored whole.
size_t copy_plain(char* out, const unsigned char* s, size_t n, uint64_t& seen) {
#if defined(__SSE2__)
  if (n >= 16) {
    __m128i any = _mm_setzero_si128();
    size_t i = 0;
    for (; n - i > 16; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      if (special_bytes(v) != 0) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
      any = _mm_or_si128(any, v);
    }
    if (n - i <= 16) {
      const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16));
      if (special_bytes(last) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n - 16), last);
        any = _mm_or_si128(any, last);
        i = n;
      }
    }
    if (_mm_movemask_epi8(any) != 0) seen |= 0x80;
    return i;
  }
  if (n >= 8) {
    const uint64_t first = load8(s);
    const uint64_t last = load8(s + n - 8);
    const __m128i both = _mm_set_epi64x(static_cast<int64_t>(last), static_cast<int64_t>(first));
    if (special_bytes(both) != 0) return 0;
    std::memcpy(out, &first, sizeof first);
    std::memcpy(out + n - 8, &last, sizeof last);
    seen |= first | last;
    return n;
  }
#else
  if (n >= 8) return 0;
#endif
  if (n == 0) return 0;
  const uint64_t w = load_short(s, n);
  // The zero bytes above the text would count as controls.
  if ((ascii::json_special_marks(w) & ((uint64_t{1} << (8 * n)) - 1)) != 0) return 0;
  std::memcpy(out, &w, sizeof w);
  seen |= w;
  return n;
}

// Writes the `n` - `i` bytes from s[i] on at `p`, escaping those that a
// string escapes, and ORs them into `seen`; where the text ends. A word is
// stored whole before its bytes are judged, so `p` has room for six bytes a
// byte and eight more.
[[gnu::noinline]] char* escape_from(char* p, const unsigned char* s, size_t i, size_t n,
                                    uint64_t& seen) {
  while (i < n) {
    const size_t left = n - i;
    size_t take = 8;
    uint64_t w;
    if (left >= 8) {
      w = load8(s + i);
    } else {
      take = left;
      // The last word of a longer text, shifted down to the bytes left.
      w = n >= 8 ? load8(s + n - 8) >> (8 * (8 - left)) : load_short(s + i, left);
    }
    std::memcpy(p, &w, sizeof w);
    seen |= w;
    uint64_t marks = ascii::json_special_marks(w);
    if (take < 8) marks &= (uint64_t{1} << (8 * take)) - 1;
    if (marks == 0) {
      p += take;
      i += take;
      continue;
    }
    const size_t k = static_cast<size_t>(__builtin_ctzll(marks)) >> 3;
    p = put_escape(p + k, s[i + k]);
    i += k + 1;
  }
  return p;
}

}  // namespace

void DirectText::hand_over(char* p) {
  const auto n = static_cast<size_t>(p - start_);
  if (w_.sink_ == nullptr) {
    w_.out_.append(buf_, n);
  } else {
    w_.sink_->commit(n);
  }
}

char* DirectText::sink_room() {
  w_.spill();
  return w_.sink_->room(kSize);
}

char* DirectText::flush(char* p) {
  hand_over(p);
  start_ = w_.sink_ == nullptr ? buf_ : w_.sink_->room(kSize);
  return start_;
}

char* DirectText::string(char* p, std::string_view s) {
  const size_t n = s.size();
  if (n > kLongString || std::endian::native != std::endian::little) return long_string(p, s);
  // Each byte takes at most six, and each word is stored whole before the
  // bytes it holds are known to be plain.
  p = room(p, 6 * n + 10);
  *p++ = '"';
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  uint64_t seen = 0;
  // Most texts need no escape at all.
  const size_t plain = copy_plain(p, bytes, n, seen);
  p = plain == n ? p + n : escape_from(p + plain, bytes, plain, n, seen);
  *p++ = '"';
  if ((seen & 0x8080808080808080ull) != 0) w_.check_text(s);
  return p;
}

char* DirectText::long_string(char* p, std::string_view s) {
  hand_over(p);
  write_escaped(w_.out_, s);
  w_.check_text(s);
  start_ = w_.sink_ == nullptr ? buf_ : sink_room();
  return start_;
}

char* DirectText::u64_digits(char* p, uint64_t v) { return std::to_chars(p, p + 20, v).ptr; }

char* DirectText::i64(char* p, int64_t v) {
  p = room(p, 20);
  return std::to_chars(p, p + 20, v).ptr;
}

Writer& DirectText::member_writer(char* p) {
  hand_over(p);
  w_.counts_.push_back(1);
  w_.after_key_ = true;
  return w_;
}

char* DirectText::member_written() {
  w_.counts_.pop_back();
  start_ = w_.sink_ == nullptr ? buf_ : sink_room();
  return start_;
}

void write_escaped(std::string& out, std::string_view s) {
  if (s.size() <= kShortText && plain(s)) {
    append_quoted(out, {}, s, {});
    return;
  }
  out += '"';
  size_t run = 0;
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  for (size_t i = 0; i < s.size(); ++i) {
    i += ascii::json_plain_run(bytes + i, s.size() - i, false);
    if (i == s.size()) break;
    unsigned char c = bytes[i];
    out.append(s.data() + run, i - run);
    run = i + 1;
    char escape[6];
    out.append(escape, static_cast<size_t>(put_escape(escape, c) - escape));
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void Writer::spill() {
  if (sink_ == nullptr || out_.empty()) return;
  std::memcpy(sink_->room(out_.size()), out_.data(), out_.size());
  sink_->commit(out_.size());
  out_.clear();
}

void Writer::check_text(std::string_view s) {
  if (clean_ && !is_utf8(s)) clean_ = false;
}

void Writer::newline_indent() {
  out_ += '\n';
  out_.append(counts_.size() * 2, ' ');
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) out_ += ',';
  if (pretty_) newline_indent();
}

void Writer::begin_object() {
  before_value();
  out_ += '{';
  counts_.push_back(0);
}

void Writer::end_object() {
  size_t n = counts_.back();
  counts_.pop_back();
  if (pretty_ && n > 0) newline_indent();
  out_ += '}';
}

void Writer::begin_array() {
  before_value();
  out_ += '[';
  counts_.push_back(0);
}

void Writer::end_array() {
  size_t n = counts_.back();
  counts_.pop_back();
  if (pretty_ && n > 0) newline_indent();
  out_ += ']';
}

void Writer::key(std::string_view k) {
  check_text(k);
  if (!pretty_ && !after_key_ && !counts_.empty() && k.size() <= kShortText && plain(k)) {
    append_quoted(out_, counts_.back()++ > 0 ? "," : "", k, ":");
    after_key_ = true;
    return;
  }
  before_value();
  write_escaped(out_, k);
  out_ += pretty_ ? ": " : ":";
  after_key_ = true;
}

void Writer::string(std::string_view s) {
  before_value();
  write_escaped(out_, s);
  check_text(s);
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::u64(uint64_t v) {
  before_value();
  append_decimal(out_, v);
}

void Writer::i64(int64_t v) {
  before_value();
  append_decimal(out_, v);
}

void Writer::f64(double v) {
  before_value();
  if (!std::isfinite(v)) {
    out_ += "null";
    return;
  }
  // A float stays recognisable as one: 7.0, not 7; 100000.0, not 1e+05.
  out_ += float_text(v);
}

void Writer::raw(std::string_view text) {
  before_value();
  out_ += text;
  if (!text.empty()) clean_ = false;
}

void Writer::value(const nlohmann::json& v) {
  if (sorted_keys_) {
    try {
      std::string text = v.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
      before_value();
      out_ += text;
      check_text(text);
      return;
    } catch (const nlohmann::json::exception&) {
      // Not UTF-8: written as it is below, for the caller's check to find.
    }
  }
  own_value(v);
}

void Writer::own_value(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
      null();
      break;
    case nlohmann::json::value_t::boolean:
      boolean(v.get<bool>());
      break;
    case nlohmann::json::value_t::number_unsigned:
      u64(v.get<uint64_t>());
      break;
    case nlohmann::json::value_t::number_integer:
      i64(v.get<int64_t>());
      break;
    case nlohmann::json::value_t::number_float:
      f64(v.get<double>());
      break;
    case nlohmann::json::value_t::string:
      string(v.get_ref<const std::string&>());
      break;
    case nlohmann::json::value_t::array:
      begin_array();
      for (const auto& item : v) own_value(item);
      end_array();
      break;
    case nlohmann::json::value_t::object:
      begin_object();
      for (const auto& [k, item] : v.items()) {
        key(k);
        own_value(item);
      }
      end_object();
      break;
    default:
      null();
      break;
  }
}

std::string dump(const nlohmann::json& v) {
  Writer w;
  w.value(v);
  return std::move(w).str();
}

}  // namespace bm::json
