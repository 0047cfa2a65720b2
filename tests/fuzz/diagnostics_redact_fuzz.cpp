// libFuzzer entry point for the secrets redaction: any input survives and
// comes out as UTF-8, and in lines of the forms the redaction covers (a
// secret key with "=" or ":" inside one word, "Bearer" or "Basic" then a
// word, a secret query parameter, a JSON member without blanks, a token with
// either prefix, an e-mail address) the secret value never survives.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "diagnostics/redact.h"
#include "encoding/utf8.h"

namespace {

constexpr std::string_view kKeys[] = {
    "otp",           "pin",           "code",          "totp",         "token",     "passwd",
    "secret",        "cookie",        "password",      "id_token",     "cache_key", "access_token",
    "refresh_token", "code_verifier", "client_secret", "authorization"};

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// The key with its letters' case taken from the bits of `mask`.
std::string cased(std::string_view key, uint8_t mask) {
  std::string out(key);
  for (size_t i = 0; i < out.size(); ++i) {
    if ((mask >> (i % 8)) & 1) {
      if (out[i] >= 'a' && out[i] <= 'z') out[i] = static_cast<char>(out[i] - 32);
    }
  }
  return out;
}

void check_forms(const uint8_t* data, size_t size) {
  if (size < 4) return;
  uint8_t form = data[0] % 8;
  std::string key = cased(kKeys[data[1] % std::size(kKeys)], data[2]);
  // A value of letters and digits that no part of the line around it holds.
  std::string value = "Zq";
  for (size_t i = 3; i < size && value.size() < 40; ++i)
    value += kAlphabet[data[i] % kAlphabet.size()];
  if (value.size() < 8) return;
  std::string line;
  switch (form) {
    case 0:
      line = "INFO bm_core::x: " + key + "=" + value + " дальше";
      break;
    case 1:
      line = "got " + key + ":" + value + ";";
      break;
    case 2:
      line = std::string((data[2] & 1) ? "Authorization: Bearer " : "basic  ") + value + " ok";
      break;
    case 3:
      line = "GET https://h.example/cb?state=1&" + key + "=" + value + "&lang=ru";
      break;
    case 4:
      line = "тело {\"" + key + "\":\"" + value + "\"}";
      break;
    case 5:
      line = "token bmat_" + value + " and (bmrt_" + value + ")";
      break;
    case 6:
      line = "mail <" + value + "@mail.example>";
      break;
    default:
      line = "x " + key + "=" + value + "&" + key + "=" + value;
      break;
  }
  std::string out = bm::diagnostics::redact_secrets(line);
  if (out.find(value) != std::string::npos) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string out = bm::diagnostics::redact_secrets(text);
  if (!bm::is_utf8(out)) std::abort();
  check_forms(data, size);
  return 0;
}
