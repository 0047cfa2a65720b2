#pragma once

// The check that an update package is genuine: RFC 8032 Ed25519ph (SHA-512
// prehash, phflag 1) with a context, verified over the curve's point
// operations.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "error/result.h"

namespace bm::diagnostics {

// A running SHA-512 digest; the package is added as it streams.
class Sha512 {
 public:
  Sha512();
  ~Sha512();
  Sha512(Sha512&&) noexcept;
  Sha512& operator=(Sha512&&) noexcept;

  void update(const uint8_t* data, size_t size);
  // The digest of everything added; the state is spent afterwards.
  std::array<uint8_t, 64> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Verifies the signature text (standard base64 of 64 bytes, blanks around
// it ignored) of the package whose digest `package` holds, against the
// public key text (standard base64 of 32 bytes) and the context. Failures:
// Message "открытый ключ обновлений испорчен" / "... не 32 байта" /
// "... неверен" for the key; Checksum "подпись обновления испорчена",
// "подпись обновления не 64 байта", and "подпись обновления не сходится:
// пакет не от производителя" for an S not below the group order or a
// signature that does not verify. Spends the digest.
Status verify_update_signature(Sha512& package, std::string_view signature_text,
                               std::string_view public_key_text, std::string_view context);

}  // namespace bm::diagnostics
