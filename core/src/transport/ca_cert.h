#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "error/result.h"

namespace bm::transport {

// An organisation's CA certificate in normalised form.
struct CaCert {
  // "-----BEGIN CERTIFICATE-----\n", the base64 of the DER in lines of 64
  // characters, "-----END CERTIFICATE-----\n"; every line ends with "\n".
  std::string pem;
  // cert_fingerprint of the DER.
  std::string fingerprint;
};

// Reads a CA certificate from what the user supplies: the first certificate
// of a PEM text, or else the whole input as DER. The DER must be at least 64
// bytes and begin with an ASN.1 SEQUENCE. Failure: Message.
Result<CaCert> parse_ca_pem(std::span<const uint8_t> bytes);

// SHA-256 of `der` as 32 upper-case hexadecimal pairs joined by ":".
std::string cert_fingerprint(std::span<const uint8_t> der);

}  // namespace bm::transport
