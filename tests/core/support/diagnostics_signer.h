#pragma once

// An Ed25519ph signer with a context (RFC 8032, phflag 1) over libsodium's
// scalar and point operations, so tests can sign packages of their own.
// Deterministic: the same seed, context and message give the same bytes as
// any other implementation of the standard.

#include <openssl/evp.h>
#include <sodium.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "encoding/base64.h"

namespace bm::test {

struct SignerKeys {
  std::array<uint8_t, 32> public_key{};
  std::array<uint8_t, 32> scalar{};  // reduced modulo the group order
  std::array<uint8_t, 32> prefix{};
};

inline std::array<uint8_t, 64> sha512_of(std::string_view data) {
  std::array<uint8_t, 64> out{};
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha512(), nullptr);
  return out;
}

inline SignerKeys signer_keys(const std::array<uint8_t, 32>& seed) {
  if (sodium_init() < 0) return {};
  std::array<uint8_t, 64> h =
      sha512_of(std::string_view(reinterpret_cast<const char*>(seed.data()), seed.size()));
  uint8_t wide[64] = {};
  std::memcpy(wide, h.data(), 32);
  wide[0] &= 248;
  wide[31] &= 127;
  wide[31] |= 64;
  SignerKeys keys;
  crypto_core_ed25519_scalar_reduce(keys.scalar.data(), wide);
  crypto_scalarmult_ed25519_base_noclamp(keys.public_key.data(), keys.scalar.data());
  std::memcpy(keys.prefix.data(), h.data() + 32, 32);
  return keys;
}

// SHA-512 of dom2(1, context) followed by the parts, reduced modulo L.
inline std::array<uint8_t, 32> hashed_scalar(std::string_view context,
                                             std::initializer_list<std::string_view> parts) {
  crypto_hash_sha512_state h;
  crypto_hash_sha512_init(&h);
  std::string dom = "SigEd25519 no Ed25519 collisions";
  dom += static_cast<char>(1);
  dom += static_cast<char>(context.size());
  dom += context;
  crypto_hash_sha512_update(&h, reinterpret_cast<const uint8_t*>(dom.data()), dom.size());
  for (auto p : parts) {
    crypto_hash_sha512_update(&h, reinterpret_cast<const uint8_t*>(p.data()), p.size());
  }
  uint8_t wide[64];
  crypto_hash_sha512_final(&h, wide);
  std::array<uint8_t, 32> out{};
  crypto_core_ed25519_scalar_reduce(out.data(), wide);
  return out;
}

inline std::string_view view(const uint8_t* p, size_t n) {
  return {reinterpret_cast<const char*>(p), n};
}

// The 64-byte signature of `message` (prehashed with SHA-512).
inline std::array<uint8_t, 64> sign_ph(const SignerKeys& keys, std::string_view context,
                                       std::string_view message) {
  auto ph = sha512_of(message);
  auto r = hashed_scalar(context, {view(keys.prefix.data(), 32), view(ph.data(), 64)});
  std::array<uint8_t, 64> sig{};
  crypto_scalarmult_ed25519_base_noclamp(sig.data(), r.data());
  auto k = hashed_scalar(
      context, {view(sig.data(), 32), view(keys.public_key.data(), 32), view(ph.data(), 64)});
  uint8_t ka[32];
  crypto_core_ed25519_scalar_mul(ka, k.data(), keys.scalar.data());
  crypto_core_ed25519_scalar_add(sig.data() + 32, r.data(), ka);
  return sig;
}

inline std::string b64(const uint8_t* p, size_t n) { return base64_encode(p, n); }

}  // namespace bm::test
