/*
 * Accepts a CA certificate as PEM text or raw DER and brings both to one form. parse_ca_pem
 * reduces the input to DER bytes, then derives the normalised PEM and the fingerprint from those
 * same bytes, so line breaks or text around the certificate in the input do not affect the result.
 */
#include "transport/ca_cert.h"

#include <openssl/evp.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string_view>
#include <vector>

#include "encoding/base64.h"

namespace bm::transport {
namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";

bool valid_utf8(std::string_view s) {
  int32_t i = 0;
  auto n = static_cast<int32_t>(s.size());
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  while (i < n) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    // U8_NEXT gives a negative value for an ill-formed sequence.
    if (c < 0) return false;
  }
  return true;
}

// `s` without the characters of the Unicode White_Space set.
std::string strip_white_space(std::string_view s) {
  std::string out;
  int32_t i = 0;
  auto n = static_cast<int32_t>(s.size());
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    // Ill-formed bytes have no character to look up and are copied as they are.
    if (c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) continue;
    out.append(s.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
  }
  return out;
}

std::string normalised_pem(const std::vector<uint8_t>& der) {
  std::string b64 = base64_encode(der);
  std::string out(kBegin);
  out += '\n';
  // The last line may be shorter: 100 bytes of DER make 136 characters, written as lines of 64, 64
  // and 8.
  for (size_t i = 0; i < b64.size(); i += 64) {
    out.append(b64, i, 64);
    out += '\n';
  }
  out += kEnd;
  out += '\n';
  return out;
}

}  // namespace

Result<CaCert> parse_ca_pem(std::span<const uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::vector<uint8_t> der;
  size_t begin = text.find(kBegin);
  // The end marker is searched for after the begin marker, so one standing earlier in the text is
  // ignored.
  size_t end = begin == std::string_view::npos ? begin : text.find(kEnd, begin + kBegin.size());
  if (end != std::string_view::npos && valid_utf8(text)) {
    size_t body_start = begin + kBegin.size();
    auto decoded =
        base64_decode_strict(strip_white_space(text.substr(body_start, end - body_start)));
    // Once both markers are found, bad base64 is an error and the input is not tried as DER.
    if (!decoded) return CoreError::message("сертификат в файле повреждён");
    der = std::move(*decoded);
  } else {
    der.assign(bytes.begin(), bytes.end());
  }
  // The size test comes first, so der[0] is not read from empty input. PEM text without an end
  // marker also lands here and fails, as "-" is 0x2D and not 0x30.
  if (der.size() < 64 || der[0] != 0x30) {
    return CoreError::message(
        "в файле нет сертификата: нужен файл .pem, .crt или .cer от ИТ-службы");
  }
  CaCert cert;
  cert.pem = normalised_pem(der);
  cert.fingerprint = cert_fingerprint(der);
  return cert;
}

std::string cert_fingerprint(std::span<const uint8_t> der) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(der.data(), der.size(), digest, &len, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    // The colon goes before each pair except the first, so 32 bytes give 95 characters.
    if (i > 0) out += ':';
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out;
}

}  // namespace bm::transport
