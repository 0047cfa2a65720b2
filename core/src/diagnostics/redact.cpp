#include "diagnostics/redact.h"

#include <unicode/uchar.h>

#include <array>
#include <optional>
#include <vector>

#include "auth/pair_link.h"
#include "drive/fs/names.h"
#include "encoding/text_trim.h"
#include "encoding/utf8.h"

namespace bm::diagnostics {

namespace {

constexpr std::array<std::string_view, 16> kSecretKeys = {
    "otp",           "pin",           "code",          "totp",         "token",     "passwd",
    "secret",        "cookie",        "password",      "id_token",     "cache_key", "access_token",
    "refresh_token", "code_verifier", "client_secret", "authorization"};

constexpr char kEsc = 27;

// The shortest base64 or hexadecimal run that counts as a key.
constexpr size_t kLongRun = 32;

// The code point starting at `i` of well-formed UTF-8 and its length.
char32_t decode(std::string_view s, size_t i, size_t& len) {
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    len = 1;
    return b;
  }
  if (b < 0xE0) {
    len = 2;
    return (char32_t(b & 0x1F) << 6) | (s[i + 1] & 0x3F);
  }
  if (b < 0xF0) {
    len = 3;
    return (char32_t(b & 0x0F) << 12) | (char32_t(s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
  }
  len = 4;
  return (char32_t(b & 0x07) << 18) | (char32_t(s[i + 1] & 0x3F) << 12) |
         (char32_t(s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Step 1: ESC "[" up to and including the next ASCII letter goes (to the
// end when none follows); any other ESC goes alone.
std::string strip_escapes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t esc = s.find(kEsc, i);
    if (esc == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, esc - i));
    if (esc + 1 < s.size() && s[esc + 1] == '[') {
      size_t j = esc + 2;
      while (j < s.size() && !is_ascii_letter(s[j])) ++j;
      i = j < s.size() ? j + 1 : s.size();
    } else {
      i = esc + 1;
    }
  }
  return out;
}

bool is_separator(char32_t c) {
  switch (c) {
    case '(':
    case ')':
    case ',':
    case ';':
    case '[':
    case ']':
      return true;
    default:
      break;
  }
  if (c < 0x80) return c == ' ' || (c >= 9 && c <= 13);
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_token_char(char32_t c) {
  if (c == '-' || c == '.' || c == '@' || c == '_') return true;
  if (c < 0x80) return (c >= '0' && c <= '9') || is_ascii_letter(static_cast<char>(c));
  auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

std::string lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t len = 0;
    char32_t c = decode(s, i, len);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    } else {
      append_utf8(out, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    }
    i += len;
  }
  return out;
}

// Names that hold a secret too, beside the sign-in ones: the keys, cookies
// and credentials of headers, proxies and command lines.
constexpr std::array<std::string_view, 21> kMoreSecretKeys = {
    "key",     "pass",       "pwd",         "auth", "sid",         "session",   "sessionid",
    "api_key", "credential", "credentials", "jwt",  "private_key", "signature", "passphrase",
    "пароль",  "токен",      "секрет",      "пин",  "пин-код",     "пинкод",    "код_доступа"};

// Endings that make a compound name secret: "db_password", "x-api-key",
// "set-cookie", "proxy-authorization", "session_token".
constexpr std::array<std::string_view, 11> kSecretEndings = {
    "token",  "secret", "password", "passwd", "_key",         "-key",
    "apikey", "cookie", "_pass",    "-pass",  "authorization"};

bool is_secret_key(std::string_view key) {
  if (key.size() < 3 || key.size() > 64) return false;
  std::string lowered = lower(key);
  for (auto name : kSecretKeys) {
    if (lowered == name) return true;
  }
  for (auto name : kMoreSecretKeys) {
    if (lowered == name) return true;
  }
  for (auto ending : kSecretEndings) {
    if (lowered.ends_with(ending)) return true;
  }
  return false;
}

bool is_alnum_ascii(char c) { return is_ascii_letter(c) || (c >= '0' && c <= '9'); }

// The schemes an Authorization value starts with; the word after one is the
// credential.
bool is_auth_scheme(std::string_view word) {
  std::string lowered = lower(word);
  return lowered == "bearer" || lowered == "basic" || lowered == "digest" ||
         lowered == "negotiate" || lowered == "ntlm";
}

// The password of credentials in an address ("user:password@host", also
// after a scheme such as "http://") becomes "<скрыто>"; the user name and
// the host stay. After a scheme the credentials run to the last "@" before
// the host's end, so a password holding "@" goes whole; an "@" that ends the
// word is followed by a bracketed IPv6 host ("[" is a separator).
std::string redact_userinfo(std::string_view word) {
  std::string out;
  size_t from = 0;
  for (;;) {
    size_t at = word.find('@', from);
    if (at == std::string_view::npos) break;
    size_t scheme = word.rfind("://", at);
    size_t start = 0;
    if (scheme != std::string_view::npos && scheme >= from) {
      start = scheme + 3;
      size_t host_end = word.find_first_of("/?#", at);
      size_t last = word.rfind('@', host_end == std::string_view::npos ? word.size() : host_end);
      if (last != std::string_view::npos && last > at) at = last;
    } else {
      size_t cut = word.find_last_of("=\"'<(/,", at);
      if (cut != std::string_view::npos) start = cut + 1;
      if (start < from) start = from;
    }
    size_t colon = word.find(':', start);
    if (colon != std::string_view::npos && colon < at && colon + 1 < at) {
      out.append(word.substr(from, colon + 1 - from));
      out.append(kHiddenSecret);
      out += '@';
    } else {
      out.append(word.substr(from, at + 1 - from));
    }
    from = at + 1;
  }
  out.append(word.substr(from));
  return out;
}

bool is_quote(char c) { return c == '\'' || c == '"'; }

// The quote a value opens and does not close within the word, or 0.
char unclosed_quote(std::string_view value) {
  if (value.empty() || !is_quote(value.front())) return 0;
  return value.find(value.front(), 1) == std::string_view::npos ? value.front() : 0;
}

// The name a word would be if it were a key: after the last "?", "&" or
// "{", without quotes around it or the dashes of a command line's flag.
std::string_view key_name(std::string_view key) {
  size_t cut = key.find_last_of("?&{");
  if (cut != std::string_view::npos) key.remove_prefix(cut + 1);
  while (!key.empty() && !is_alnum_ascii(key.front()) &&
         static_cast<unsigned char>(key.front()) < 0x80) {
    key.remove_prefix(1);
  }
  while (!key.empty() && is_quote(key.back())) key.remove_suffix(1);
  return key;
}

// The flags of command lines that take "user:password" as their value.
bool is_user_flag(std::string_view word) {
  return word == "-u" || word == "-U" || word == "--user" || word == "--proxy-user";
}

// What a secret key before "=" or ":" leaves to the words after it.
enum class Follows {
  Nothing,    // not a secret key, or its value was in the word itself
  NextWord,   // a quoted key ('"password": "x"') or a value naming a scheme
  RestOfLine  // a header ("Cookie: a=1; b=2", "password: x"): every word after it
};

// Rule 3: a secret key, "=" or ":", and at least one character after it; or
// such a key with nothing after it, whose value follows as further words.
// A quoted value that the word does not close sets `open_quote` to its
// quote character: the words up to the closing one are the value too.
bool redact_key_value(std::string_view word, std::string& out, Follows& follows, char& open_quote) {
  follows = Follows::Nothing;
  open_quote = 0;
  for (char sep : {'=', ':'}) {
    size_t at = word.find(sep);
    if (at == std::string_view::npos) continue;
    std::string_view key = word.substr(0, at);
    size_t cut = key.find_last_of("?&{");  // npos + 1 is 0
    bool quoted = key.size() > cut + 1 && is_quote(key[cut + 1]);
    if (!is_secret_key(key_name(key))) continue;
    if (at + 1 < word.size()) {
      std::string_view value = word.substr(at + 1);
      open_quote = unclosed_quote(value);
      while (!value.empty() && is_quote(value.front())) value.remove_prefix(1);
      out.append(word.substr(0, at + 1));
      out.append(kHiddenSecret);
      if (is_auth_scheme(value)) follows = Follows::NextWord;
      return true;
    }
    out.append(word);
    follows = quoted ? Follows::NextWord : Follows::RestOfLine;
    return true;
  }
  return false;
}

void redact_tokens(std::string_view word, std::string& out);

// Rule 4: the pieces between "&" with a secret name before their "=" lose
// their value.
void redact_query(std::string_view word, std::string& out) {
  size_t start = 0;
  for (;;) {
    size_t amp = word.find('&', start);
    std::string_view piece =
        word.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    size_t q = piece.rfind('?');
    std::string_view head =
        q == std::string_view::npos ? std::string_view() : piece.substr(0, q + 1);
    std::string_view rest = q == std::string_view::npos ? piece : piece.substr(q + 1);
    size_t eq = rest.find('=');
    if (eq != std::string_view::npos && is_secret_key(rest.substr(0, eq))) {
      out.append(head);
      out.append(rest.substr(0, eq));
      out += '=';
      out.append(kHiddenSecret);
    } else {
      // A value under a neutral name may still be a token, an address or a
      // key.
      size_t value = eq == std::string_view::npos ? 0 : eq + 1;
      redact_tokens(head, out);
      out.append(rest.substr(0, value));
      redact_tokens(rest.substr(value), out);
    }
    if (amp == std::string_view::npos) break;
    out += '&';
    start = amp + 1;
  }
}

bool is_mail(std::string_view core) {
  size_t at = core.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  // An address whose password was hidden already keeps its host.
  if (core.substr(0, at).find('<') != std::string_view::npos) return false;
  std::string_view domain = core.substr(at + 1);
  return domain.find('.') != std::string_view::npos && domain.front() != '.' && core.back() != '.';
}

bool looks_random(std::string_view core) {
  if (core.size() < 24) return false;
  bool upper = false, lower_case = false, digit = false;
  for (char c : core) {
    if (c >= 'A' && c <= 'Z') {
      upper = true;
    } else if (c >= 'a' && c <= 'z') {
      lower_case = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != '-' && c != '_' && c != '=') {
      return false;
    }
  }
  return upper && lower_case && digit;
}

// Rule 5: the word's core between its non-token ends.
std::optional<std::string_view> token_replacement(std::string_view core) {
  if (core.find(kAccessTokenPrefix) != std::string_view::npos ||
      core.find(kRefreshTokenPrefix) != std::string_view::npos) {
    return kHiddenToken;
  }
  // A pairing link's one-time code: its prefix and digits.
  size_t pair = core.find(auth::kPairCodePrefix);
  if (pair != std::string_view::npos && pair + auth::kPairCodePrefix.size() < core.size() &&
      core[pair + auth::kPairCodePrefix.size()] >= '0' &&
      core[pair + auth::kPairCodePrefix.size()] <= '9') {
    return kHiddenToken;
  }
  if (core.size() >= 21 && core.substr(0, 3) == "eyJ") return kHiddenToken;
  if (is_mail(core)) return kHiddenMail;
  if (looks_random(core)) return kHiddenSecret;
  return std::nullopt;
}

bool is_base64_body(char c) {
  return is_alnum_ascii(c) || c == '+' || c == '/' || c == '-' || c == '_';
}

int char_class(char c) {
  if (c >= 'A' && c <= 'Z') return 0;
  if (c >= 'a' && c <= 'z') return 1;
  if (c >= '0' && c <= '9') return 2;
  return 3;
}

// A key or a cipher text rather than a word, a name or a path: capitals,
// small letters and digits all present, digits in two places at least, and
// the kind of letter or digit changing at 35 of every 100 characters or
// more, as random text does (about 60; words, names and paths far less).
bool random_base64(std::string_view run) {
  if (run.size() < kLongRun) return false;
  bool seen[4] = {false, false, false, false};
  size_t changes = 0;
  size_t digit_groups = 0;
  for (size_t i = 0; i < run.size(); ++i) {
    const int kind = char_class(run[i]);
    seen[kind] = true;
    const int before = i > 0 ? char_class(run[i - 1]) : 3;
    if (kind == 2 && before != 2) ++digit_groups;
    if (i > 0 && kind != 3 && before != 3 && kind != before) ++changes;
  }
  return seen[0] && seen[1] && seen[2] && digit_groups >= 2 && changes * 20 >= run.size() * 7;
}

// A key or a digest written in hexadecimal.
bool long_hex(std::string_view run) {
  if (run.size() < kLongRun) return false;
  bool digit = false, letter = false;
  for (char c : run) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
      letter = true;
    } else {
      return false;
    }
  }
  return digit && letter;
}

// The word with each long base64 or hexadecimal run (and the "=" padding
// after it) replaced by "<скрыто>".
void mask_long_runs(std::string_view word, std::string& out) {
  size_t copied = 0;
  size_t i = 0;
  while (i < word.size()) {
    if (!is_base64_body(word[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < word.size() && is_base64_body(word[j])) ++j;
    size_t end = j;
    while (end < word.size() && word[end] == '=') ++end;
    std::string_view run = word.substr(i, j - i);
    if (long_hex(run) || random_base64(run)) {
      out.append(word.substr(copied, i - copied));
      out.append(kHiddenSecret);
      copied = end;
    }
    i = end;
  }
  out.append(word.substr(copied));
}

void redact_tokens(std::string_view word, std::string& out) {
  // Byte offsets of the first and past-the-last token characters.
  size_t first = word.size();
  size_t last = 0;
  for (size_t i = 0; i < word.size();) {
    size_t len = 0;
    char32_t c = decode(word, i, len);
    if (is_token_char(c)) {
      if (first == word.size()) first = i;
      last = i + len;
    }
    i += len;
  }
  if (first == word.size()) {
    out.append(word);
    return;
  }
  std::string_view core = word.substr(first, last - first);
  auto replacement = token_replacement(core);
  if (!replacement) {
    mask_long_runs(word, out);
    return;
  }
  out.append(word.substr(0, first));
  out.append(*replacement);
  out.append(word.substr(last));
}

class WordRedactor {
 public:
  explicit WordRedactor(std::string& out) : out_(out) {}

  void word(std::string_view w) {
    if (quote_) {
      // The rest of a quoted value: gone up to its closing quote.
      size_t close = w.find(quote_);
      if (close == std::string_view::npos) return;
      quote_ = 0;
      out_.append(w.substr(close + 1));
      return;
    }
    if (rest_) {
      // A header's value: its scheme word stays, everything else goes.
      if (scheme_allowed_ && is_auth_scheme(w)) {
        out_.append(w);
      } else {
        out_.append(kHiddenSecret);
      }
      scheme_allowed_ = false;
      return;
    }
    if (announced_) {
      out_.append(kHiddenSecret);
      quote_ = unclosed_quote(w);
      announced_ = false;
      return;
    }
    if (user_flag_) {
      // "-u user:password": the user stays.
      user_flag_ = false;
      size_t colon = w.find(':');
      if (colon != std::string_view::npos && colon + 1 < w.size()) {
        out_.append(w.substr(0, colon + 1));
        out_.append(kHiddenSecret);
        quote_ = unclosed_quote(w);
        return;
      }
    }
    if (pending_key_) {
      // A secret key written apart from its "=", ":" or "=>" ("password" :
      // "x").
      pending_key_ = false;
      if (w.front() == ':' || w.front() == '=') {
        size_t value = w.find_first_not_of(":=>");
        if (value == std::string_view::npos) {
          out_.append(w);
          announced_ = true;
        } else {
          out_.append(w.substr(0, value));
          out_.append(kHiddenSecret);
          quote_ = unclosed_quote(w.substr(value));
        }
        return;
      }
    }
    if (w.find('%') != std::string_view::npos && redact_decoded(w)) return;
    if (w.size() == 6 || w.size() == 5) {
      std::string lowered = lower(w);
      if (lowered == "bearer" || lowered == "basic") {
        out_.append(w);
        announced_ = true;
        return;
      }
    }
    if (is_user_flag(w)) {
      out_.append(w);
      user_flag_ = true;
      return;
    }
    std::string plain = redact_userinfo(w);
    w = plain;
    Follows follows = Follows::Nothing;
    if (redact_key_value(w, out_, follows, quote_)) {
      announced_ = follows == Follows::NextWord;
      rest_ = scheme_allowed_ = follows == Follows::RestOfLine;
      return;
    }
    if (w.find_first_of("=:") == std::string_view::npos && is_secret_key(key_name(w))) {
      // "--password x" gives its value as the next word; a bare or quoted
      // key may have its separator next.
      out_.append(w);
      if (w.starts_with("-")) {
        announced_ = true;
      } else {
        pending_key_ = true;
      }
      return;
    }
    if (w.find_first_of("?&") != std::string_view::npos) {
      redact_query(w, out_);
      return;
    }
    redact_tokens(w, out_);
  }
  // A percent-encoded word (an address inside a query) is looked at
  // decoded as well; when that shows a secret, the word is written decoded
  // with the secret masked.
  bool redact_decoded(std::string_view w) {
    bool replaced = false;
    std::string decoded = drive::percent_decode(w, replaced);
    if (!replaced || !is_utf8(decoded)) return false;
    std::string masked = redact_secrets(decoded);
    if (masked == decoded) return false;
    out_.append(masked);
    return true;
  }

  // A line feed ends a header's value and whatever a key announced.
  void separator(std::string_view run) {
    if (run.find('\n') != std::string_view::npos) {
      rest_ = scheme_allowed_ = pending_key_ = user_flag_ = false;
      quote_ = 0;
    }
    if (!quote_) out_.append(run);
  }

 private:
  std::string& out_;
  bool announced_ = false;
  bool rest_ = false;
  bool scheme_allowed_ = false;
  bool pending_key_ = false;
  bool user_flag_ = false;
  char quote_ = 0;  // inside a quoted secret value, its quote character
};

bool is_name_char(char c) { return is_alnum_ascii(c) || c == '_' || c == '-' || c == ':'; }

// "<password>x</password>": the text of an element named by a secret key
// goes, its tags stay. Without its closing tag everything after the opening
// one goes.
std::string redact_elements(std::string_view s) {
  std::string out;
  size_t copied = 0;
  size_t lt = s.find('<');
  while (lt != std::string_view::npos) {
    size_t next = lt + 1;
    size_t name_end = lt + 1;
    while (name_end < s.size() && is_name_char(s[name_end])) ++name_end;
    std::string_view name = s.substr(lt + 1, name_end - lt - 1);
    size_t colon = name.find(':');
    std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    size_t open_end = s.find('>', name_end);
    if (!name.empty() && name_end < s.size() && (s[name_end] == '>' || s[name_end] == ' ') &&
        is_secret_key(local) && open_end != std::string_view::npos && s[open_end - 1] != '/') {
      const std::string closing = "</" + std::string(name) + ">";
      size_t close = s.find(closing, open_end + 1);
      if (close != open_end + 1) {
        out.append(s.substr(copied, open_end + 1 - copied));
        out.append(kHiddenSecret);
        if (close == std::string_view::npos) return out;
        copied = close;
        next = close + closing.size();
      }
    }
    lt = s.find('<', next);
  }
  out.append(s.substr(copied));
  return out;
}

constexpr std::string_view kPemBegin = "-----BEGIN ";
constexpr std::string_view kPemEnd = "-----END ";

// The body of a PEM block goes, its BEGIN and END lines stay; a block not
// ended in the text loses everything after its BEGIN line.
std::string redact_pem(std::string_view s) {
  std::string out;
  size_t copied = 0;
  for (size_t begin = s.find(kPemBegin); begin != std::string_view::npos;
       begin = s.find(kPemBegin, copied)) {
    size_t label_end = s.find("-----", begin + kPemBegin.size());
    if (label_end == std::string_view::npos) break;
    size_t body = label_end + 5;
    size_t end = s.find(kPemEnd, body);
    size_t body_end = end == std::string_view::npos ? s.size() : end;
    out.append(s.substr(copied, body - copied));
    if (trim_unicode(s.substr(body, body_end - body)).empty()) {
      out.append(s.substr(body, body_end - body));
    } else {
      out.append(kHiddenSecret);
    }
    copied = body_end;
    if (end == std::string_view::npos) break;
    copied = end + kPemEnd.size();
    out.append(kPemEnd);
  }
  out.append(s.substr(copied));
  return out;
}

}  // namespace

bool opens_pem_block(std::string_view line) {
  size_t begin = line.rfind(kPemBegin);
  return begin != std::string_view::npos && line.find(kPemEnd, begin) == std::string_view::npos &&
         trim_unicode(line.substr(begin)).ends_with("-----");
}

bool closes_pem_block(std::string_view line) {
  return line.find(kPemEnd) != std::string_view::npos;
}

std::string redact_secrets(std::string_view text, const SecretMask& known) {
  if (known.empty()) return redact_secrets(text);
  return redact_secrets(known.apply(text));
}

std::string redact_secrets(std::string_view text) {
  std::string valid;
  if (!is_utf8(text)) {
    valid = utf8_lossy(text);
    text = valid;
  }
  std::string clean = redact_pem(redact_elements(strip_escapes(text)));
  std::string_view s = clean;
  std::string out;
  out.reserve(s.size() + 16);
  WordRedactor words(out);
  size_t i = 0;
  while (i < s.size()) {
    size_t len = 0;
    bool sep = is_separator(decode(s, i, len));
    size_t j = i + len;
    while (j < s.size()) {
      size_t next = 0;
      if (is_separator(decode(s, j, next)) != sep) break;
      j += next;
    }
    if (sep) {
      words.separator(s.substr(i, j - i));
    } else {
      words.word(s.substr(i, j - i));
    }
    i = j;
  }
  return out;
}

}  // namespace bm::diagnostics
