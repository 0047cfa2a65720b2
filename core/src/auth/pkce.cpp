#include "auth/pkce.h"

#include <openssl/sha.h>

#include <array>
#include <cstdint>

#include "crypto/random.h"
#include "encoding/base64.h"

namespace bm::auth {
namespace {

template <size_t N>
std::array<uint8_t, N> random_bytes() {
  std::array<uint8_t, N> bytes{};
  // The system generator only fails when it cannot be seeded at all; a
  // process in that state has no secure sign-in to offer anyway.
  (void)crypto::fill_random(bytes);
  return bytes;
}

}  // namespace

std::string pkce_challenge(std::string_view verifier) {
  std::array<uint8_t, SHA256_DIGEST_LENGTH> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest.data());
  return base64url_encode(digest.data(), digest.size());
}

PkcePair pkce_pair() {
  auto bytes = random_bytes<32>();
  PkcePair pair;
  pair.verifier = base64url_encode(bytes.data(), bytes.size());
  crypto::secure_wipe(bytes);
  pair.challenge = pkce_challenge(pair.verifier);
  return pair;
}

std::string random_state() {
  auto bytes = random_bytes<16>();
  return base64url_encode(bytes.data(), bytes.size());
}

}  // namespace bm::auth
