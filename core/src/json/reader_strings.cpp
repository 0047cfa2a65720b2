// The reader's strings: plain runs taken as views of the text, escapes
// decoded, every byte beyond ASCII checked as UTF-8.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "encoding/utf8.h"
#include "json/reader.h"
#include "json/string_scan.h"

namespace bm::json {
namespace {

int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 sequence starting at s[0] (a byte >= 0x80), or 0.
size_t utf8_sequence(const unsigned char* s, size_t avail) {
  unsigned char c = s[0];
  size_t len;
  uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (avail < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
  if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
  return len;
}

// Most strings are one plain run up to their closing quote. When the body
// that starts at text[pos] (after the opening quote) is one, takes it and
// the quote (pos moves past them) and gives the body as a view of `text`;
// otherwise takes nothing and the body is read in full.
[[gnu::always_inline]] inline bool take_plain_body(std::string_view text, size_t& pos,
                                                   std::string_view& body) {
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const size_t run = plain_string_run(data + pos, text.size() - pos);
  if (pos + run >= text.size() || data[pos + run] != '"') return false;
  body = text.substr(pos, run);
  pos += run + 1;
  return true;
}

}  // namespace

bool Reader::parse_escape(std::string& buf) {
  if (pos_ >= text_.size()) return fail("EOF while parsing a string");
  char c = text_[pos_++];
  switch (c) {
    case '"':
      buf += '"';
      return true;
    case '\\':
      buf += '\\';
      return true;
    case '/':
      buf += '/';
      return true;
    case 'b':
      buf += '\b';
      return true;
    case 'f':
      buf += '\f';
      return true;
    case 'n':
      buf += '\n';
      return true;
    case 'r':
      buf += '\r';
      return true;
    case 't':
      buf += '\t';
      return true;
    case 'u':
      break;
    default:
      return fail("invalid escape");
  }
  auto hex4 = [this](uint32_t& v) {
    if (pos_ + 4 > text_.size()) {
      pos_ = text_.size();
      return fail("EOF while parsing a string");
    }
    v = 0;
    for (int i = 0; i < 4; ++i) {
      int h = hex_value(static_cast<unsigned char>(text_[pos_ + i]));
      if (h < 0) {
        pos_ += 4;
        return fail("invalid escape");
      }
      v = (v << 4) | static_cast<uint32_t>(h);
    }
    pos_ += 4;
    return true;
  };
  uint32_t n1;
  if (!hex4(n1)) return false;
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail("lone leading surrogate in hex escape");
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    append_utf8(buf, n1);
    return true;
  }
  if (pos_ >= text_.size()) return fail("EOF while parsing a string");
  // The byte that should have continued the pair is consumed before the error.
  if (text_[pos_++] != '\\') return fail("unexpected end of hex escape");
  if (pos_ >= text_.size()) return fail("EOF while parsing a string");
  if (text_[pos_++] != 'u') return fail("unexpected end of hex escape");
  uint32_t n2;
  if (!hex4(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail("lone leading surrogate in hex escape");
  uint32_t cp = (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
  append_utf8(buf, cp);
  return true;
}

bool Reader::parse_string_body(std::string_view& out, std::string& buf, bool& decoded) {
  // Fast path: a run without escapes is returned as a view into the text.
  size_t start = pos_;
  const auto* data = reinterpret_cast<const unsigned char*>(text_.data());
  const size_t size = text_.size();
  decoded = false;
  for (;;) {
    size_t run = pos_;
    pos_ += plain_string_run(data + pos_, size - pos_);
    if (pos_ >= size) return fail("EOF while parsing a string");
    unsigned char c = data[pos_];
    if (c >= 0x80) {
      // What the run left beyond ASCII: longer sequences and malformed bytes,
      // and two-byte characters near the end of the text.
      do {
        if (c >= 0xC2 && c <= 0xDF && pos_ + 1 < size && (data[pos_ + 1] & 0xC0) == 0x80) {
          pos_ += 2;
        } else {
          size_t len = utf8_sequence(data + pos_, size - pos_);
          if (len == 0) {
            ++pos_;
            return fail("invalid unicode code point");
          }
          pos_ += len;
        }
      } while (pos_ < size && (c = data[pos_]) >= 0x80);
      if (decoded) buf.append(text_.data() + run, pos_ - run);
      continue;
    }
    if (c == '"') {
      if (decoded) {
        buf.append(text_.data() + run, pos_ - run);
        out = buf;
      } else {
        out = text_.substr(start, pos_ - start);
      }
      ++pos_;
      return true;
    }
    if (c == '\\') {
      if (!decoded) {
        buf.assign(text_.data() + start, pos_ - start);
        decoded = true;
      } else {
        buf.append(text_.data() + run, pos_ - run);
      }
      ++pos_;
      if (!parse_escape(buf)) return false;
      continue;
    }
    // A control character inside a string.
    ++pos_;
    return fail("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

bool Reader::read_string_view(std::string_view& out, std::string_view expected) {
  int c = peek_ws();
  if (c == -1) return fail_peek("EOF while parsing a value");
  if (c != '"') return fail_invalid_type(expected);
  ++pos_;
  if (take_plain_body(text_, pos_, out)) return true;
  return parse_string_body(out);
}

bool Reader::read_string(std::string& out, std::string_view expected) {
  int c = peek_ws();
  if (c == -1) return fail_peek("EOF while parsing a value");
  if (c != '"') return fail_invalid_type(expected);
  ++pos_;
  std::string_view plain;
  if (take_plain_body(text_, pos_, plain)) {
    if (plain.size() <= out.size()) {
      // A text read again is mostly as long as the one it replaces.
      std::memcpy(out.data(), plain.data(), plain.size());
      out.erase(plain.size());
    } else {
      out.assign(plain);
    }
    return true;
  }
  std::string_view s;
  bool decoded;
  if (!parse_string_body(s, out, decoded)) return false;
  if (!decoded) out.assign(s.data(), s.size());
  return true;
}

}  // namespace bm::json
