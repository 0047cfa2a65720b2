#pragma once

// Masking by value: the secrets this core holds itself (the drive's
// password, the sign-in tokens, the keys, the proxy password, the login)
// are known exactly, so they are found wherever they stand in a text that
// leaves the device, whatever shape surrounds them, and in the encodings
// they travel in: as they are, percent-encoded, JSON- or log-escaped, in
// hexadecimal and inside any base64 text (a Basic header's "user:password"
// among them). The shape rules of redact_secrets then catch what the core
// does not know.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bm::diagnostics {

// Secrets shorter than this are not masked by value: so short a text also
// stands in ordinary words and numbers.
inline constexpr size_t kMinMaskedSecret = 4;
// Secrets shorter than this are masked only where they stand as a whole
// word (no ASCII letter or digit right before or after).
inline constexpr size_t kMinSecretAnywhere = 8;

class SecretMask {
 public:
  // A secret text, replaced by `mark` in every form it takes. Shorter than
  // kMinMaskedSecret, it is ignored.
  void add(std::string_view secret, std::string_view mark);
  // Secret bytes that are no text (a key): only their hexadecimal and base64
  // forms can stand in a text.
  void add_bytes(std::span<const uint8_t> bytes, std::string_view mark);

  bool empty() const { return forms_.empty(); }

  // `text` with every form of every secret replaced by its mark. A base64
  // run that holds a secret goes whole. Bytes outside the matches are copied
  // unchanged. Pure.
  std::string apply(std::string_view text) const;

 private:
  enum class Match {
    Anywhere,
    WholeWord,  // not next to an ASCII letter or digit
    Base64Run,  // the whole run of base64 characters around the match goes
  };
  struct Form {
    std::string text;
    std::string mark;
    Match match;
  };
  void add_form(std::string text, std::string_view mark, Match match);
  void add_base64_forms(std::span<const uint8_t> bytes, std::string_view mark);
  void add_hex_forms(std::span<const uint8_t> bytes, std::string_view mark);

  std::vector<Form> forms_;
};

}  // namespace bm::diagnostics
