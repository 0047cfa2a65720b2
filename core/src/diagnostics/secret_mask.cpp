/*
 * Turns a known secret into the spellings it can take in a text, then replaces those spellings by
 * their mark. The encoding work is done once, when a secret is added, and its results are stored
 * in forms_; apply only searches for them, so a secret has to be added before the texts that may
 * hold it are masked. The match rule stored with a form decides whether the characters around a
 * find can reject it or are swallowed with it. Finds that overlap are merged into one replacement.
 */
#include "diagnostics/secret_mask.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "encoding/base64.h"
#include "encoding/debug_quote.h"
#include "encoding/hex.h"
#include "log/escape.h"

namespace bm::diagnostics {

namespace {

// The fewest base64 characters that tell a secret inside a longer base64
// text apart from chance.
constexpr size_t kMinBase64Core = 6;

bool is_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Of either alphabet; "=" only pads the end of a run.
bool is_base64_char(char c) { return is_alnum(c) || c == '+' || c == '/' || c == '-' || c == '_'; }

std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Every byte but the unreserved ones of RFC 3986 as "%XX" (with `all`,
// every byte but letters and digits); `plus` writes a blank as "+" the way
// a form does.
std::string percent_encoded(std::string_view s, bool upper, bool plus, bool all) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  for (char c : s) {
    // The unsigned byte keeps both table indexes within 0 to 15; a negative char would index
    // before the table. Byte 0xD1 gives "%D1".
    auto b = static_cast<unsigned char>(c);
    if (is_alnum(c) || (!all && (c == '-' || c == '.' || c == '_' || c == '~'))) {
      out += c;
    } else if (plus && c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += digits[b >> 4];
      out += digits[b & 15];
    }
  }
  return out;
}

// The text between the quotes of a JSON string; `ascii` writes every
// character beyond ASCII as \u escapes.
std::string json_escaped(std::string_view s, bool ascii) {
  // The replace handler turns invalid UTF-8 into U+FFFD, where the library's default would throw.
  std::string quoted =
      nlohmann::json(std::string(s)).dump(-1, ' ', ascii, nlohmann::json::error_handler_t::replace);
  return quoted.substr(1, quoted.size() - 2);
}

std::string with_escaped_slashes(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

// Many encodings leave a plain secret unchanged, so repeats are dropped here. For the same text
// and match rule the mark added first stays.
void SecretMask::add_form(std::string text, std::string_view mark, Match match) {
  if (text.empty()) return;
  for (const Form& form : forms_) {
    if (form.text == text && form.match == match) return;
  }
  forms_.push_back({std::move(text), std::string(mark), match});
}

// A secret inside a longer base64 text starts at one of three bit offsets;
// at each, the characters made only of the secret's bits are the same
// whatever stands before and after it.
void SecretMask::add_base64_forms(std::span<const uint8_t> bytes, std::string_view mark) {
  for (size_t shift = 0; shift < 3; ++shift) {
    std::vector<uint8_t> shifted(shift, 0);
    shifted.insert(shifted.end(), bytes.begin(), bytes.end());
    const std::string standard = base64_encode(shifted);
    // The first character rounds up and the end rounds down, which drops characters that share
    // bits with a neighbour. Six secret bytes at shift 1 make 56 bits: first is 13 / 6 = 2 and end
    // is 56 / 6 = 9, so characters 2 to 8 are kept.
    const size_t first = (8 * shift + 5) / 6;
    const size_t end = 8 * shifted.size() / 6;
    // Four bytes leave only 5, 4 and 5 characters at the three shifts and get no base64 form; five
    // bytes leave 6 at each.
    if (end <= first || end - first < kMinBase64Core) continue;
    std::string core = standard.substr(first, end - first);
    std::string url = core;
    std::replace(url.begin(), url.end(), '+', '-');
    std::replace(url.begin(), url.end(), '/', '_');
    add_form(std::move(core), mark, Match::Base64Run);
    add_form(std::move(url), mark, Match::Base64Run);
  }
}

void SecretMask::add(std::string_view secret, std::string_view mark) {
  if (secret.size() < kMinMaskedSecret) return;
  // Sizes count bytes, so 4 to 7 bytes need a whole word, while four Cyrillic letters in UTF-8
  // already make 8 and match anywhere.
  const Match plain = secret.size() < kMinSecretAnywhere ? Match::WholeWord : Match::Anywhere;
  add_form(std::string(secret), mark, plain);
  for (bool upper : {true, false}) {
    for (bool plus : {false, true}) {
      for (bool all : {false, true})
        add_form(percent_encoded(secret, upper, plus, all), mark, plain);
    }
  }
  for (bool ascii : {false, true}) {
    std::string escaped = json_escaped(secret, ascii);
    // This copy has to be made before the next call moves `escaped` away.
    add_form(with_escaped_slashes(escaped), mark, plain);
    add_form(std::move(escaped), mark, plain);
  }
  add_form(log::escaped(secret), mark, plain);
  std::string quoted = debug_quoted(secret);
  add_form(quoted.substr(1, quoted.size() - 2), mark, plain);
  add_base64_forms(bytes_of(secret), mark);
  if (secret.size() >= kMinSecretAnywhere) add_hex_forms(bytes_of(secret), mark);
}

void SecretMask::add_hex_forms(std::span<const uint8_t> bytes, std::string_view mark) {
  std::string hex = hex_lower(bytes);
  std::string upper = hex;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 32) : c; });
  add_form(std::move(hex), mark, Match::Anywhere);
  add_form(std::move(upper), mark, Match::Anywhere);
}

void SecretMask::add_bytes(std::span<const uint8_t> bytes, std::string_view mark) {
  if (bytes.size() < kMinMaskedSecret) return;
  add_hex_forms(bytes, mark);
  add_base64_forms(bytes, mark);
}

std::string SecretMask::apply(std::string_view text) const {
  struct Span {
    size_t begin;
    size_t end;
    const std::string* mark;
  };
  std::vector<Span> spans;
  for (const Form& form : forms_) {
    // The search resumes one byte on, so overlapping finds count: "abab" in "ababab" is found at 0
    // and 2, and no trailing "ab" is left over.
    for (size_t at = text.find(form.text); at != std::string_view::npos;
         at = text.find(form.text, at + 1)) {
      size_t begin = at;
      size_t end = at + form.text.size();
      // "pass" is masked in "pw=pass;" but not in "passage". Bytes beyond ASCII count as no
      // letter, so a Cyrillic neighbour does not prevent the match.
      if (form.match == Match::WholeWord && ((begin > 0 && is_alnum(text[begin - 1])) ||
                                             (end < text.size() && is_alnum(text[end])))) {
        continue;
      }
      if (form.match == Match::Base64Run) {
        while (begin > 0 && is_base64_char(text[begin - 1])) --begin;
        while (end < text.size() && is_base64_char(text[end])) ++end;
        while (end < text.size() && text[end] == '=') ++end;
      }
      spans.push_back({begin, end, &form.mark});
    }
  }
  if (spans.empty()) return std::string(text);
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::string out;
  out.reserve(text.size());
  size_t copied = 0;
  for (size_t i = 0; i < spans.size();) {
    size_t begin = spans[i].begin;
    size_t end = spans[i].end;
    const std::string* mark = spans[i].mark;
    // Spans [2, 9) and [5, 12) become one [2, 12) under the first one's mark; [2, 9) and [9, 12)
    // only touch and give two marks.
    for (++i; i < spans.size() && spans[i].begin < end; ++i) end = std::max(end, spans[i].end);
    out.append(text.substr(copied, begin - copied));
    out.append(*mark);
    copied = end;
  }
  out.append(text.substr(copied));
  return out;
}

}  // namespace bm::diagnostics
