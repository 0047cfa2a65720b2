/*
 * Checks an Ed25519ph signature, the variant of RFC 8032 that signs the SHA-512 of a message, so a
 * large package can be hashed in pieces and never held whole. Sha512 gathers the package digest,
 * and verify_update_signature finishes it, derives the scalar k, recomputes R as [S]B - [k]A and
 * compares it with the R in the signature. An unusable key gives a Message error, a bad signature
 * a Checksum error.
 */
#include "diagnostics/update_signature.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <cstring>
#include <vector>

#include "encoding/base64.h"
#include "encoding/text_trim.h"

namespace bm::diagnostics {

struct Sha512::State {
  EVP_MD_CTX* ctx = nullptr;
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha512::Sha512() : state_(std::make_unique<State>()) {
  state_->ctx = EVP_MD_CTX_new();
  if (state_->ctx) EVP_DigestInit_ex(state_->ctx, EVP_sha512(), nullptr);
}
// Defaulted here and not in the class, because destroying or moving the pointer needs the complete
// State.
Sha512::~Sha512() = default;
Sha512::Sha512(Sha512&&) noexcept = default;
Sha512& Sha512::operator=(Sha512&&) noexcept = default;

void Sha512::update(const uint8_t* data, size_t size) {
  if (state_ && state_->ctx && size > 0) EVP_DigestUpdate(state_->ctx, data, size);
}

// Ends the digest: the context takes no more data afterwards, so call it once, after the last
// update.
std::array<uint8_t, 64> Sha512::finish() {
  std::array<uint8_t, 64> out{};
  unsigned len = 0;
  if (state_ && state_->ctx) EVP_DigestFinal_ex(state_->ctx, out.data(), &len);
  return out;
}

namespace {

constexpr std::string_view kDomain = "SigEd25519 no Ed25519 collisions";

// The group order L, little-endian.
constexpr uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                0xa2, 0xde, 0xf9, 0xde, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// The neutral element's encoding (y = 1).
constexpr uint8_t kIdentity[32] = {1};

// Compares from the top byte down, since the scalar is little-endian. A top byte of 0x0f passes at
// once, 0x11 fails at once, and 0x10 leaves it to the lower bytes. A value equal to L is refused.
// Without this check S and S + L would both verify, giving one message two valid signatures.
bool below_order(const uint8_t* s) {
  for (int i = 31; i >= 0; --i) {
    if (s[i] != kOrder[i]) return s[i] < kOrder[i];
  }
  return false;
}

bool is_zero(const uint8_t* s) {
  uint8_t acc = 0;
  for (int i = 0; i < 32; ++i) acc |= s[i];
  return acc == 0;
}

CoreError mismatch() {
  return CoreError::checksum("подпись обновления не сходится: пакет не от производителя");
}

}  // namespace

Status verify_update_signature(Sha512& package, std::string_view signature_text,
                               std::string_view public_key_text, std::string_view context) {
  // Returns 1 when the library is already initialised, so only a negative value is a failure.
  if (sodium_init() < 0) return CoreError::message("открытый ключ обновлений неверен");
  auto key = base64_decode_strict(trim_unicode(public_key_text));
  if (!key) return CoreError::message("открытый ключ обновлений испорчен");
  // The library calls below read exactly 32 bytes from this pointer.
  if (key->size() != 32) return CoreError::message("открытый ключ обновлений не 32 байта");
  // Points of small order or outside the prime-order group are refused
  // too: no genuine signer's key is one.
  if (crypto_core_ed25519_is_valid_point(key->data()) != 1) {
    return CoreError::message("открытый ключ обновлений неверен");
  }
  auto signature = base64_decode_strict(trim_unicode(signature_text));
  if (!signature) return CoreError::checksum("подпись обновления испорчена");
  if (signature->size() != 64) return CoreError::checksum("подпись обновления не 64 байта");
  // The first half is the encoded point R, the second the scalar S.
  const uint8_t* r = signature->data();
  const uint8_t* s = signature->data() + 32;
  if (!below_order(s)) return mismatch();
  // The length has to fit the single byte in flags.
  if (context.size() > 255) return mismatch();

  std::array<uint8_t, 64> ph = package.finish();
  // k = SHA-512(dom2(1, context) || R || A || PH) mod L.
  crypto_hash_sha512_state h;
  crypto_hash_sha512_init(&h);
  crypto_hash_sha512_update(&h, reinterpret_cast<const uint8_t*>(kDomain.data()), kDomain.size());
  // The 1 marks the prehashed variant. With the 19-byte default context the hash covers 32 + 2 +
  // 19 + 32 + 32 + 64 = 181 bytes, and the order must match the signer's.
  const uint8_t flags[2] = {1, static_cast<uint8_t>(context.size())};
  crypto_hash_sha512_update(&h, flags, 2);
  crypto_hash_sha512_update(&h, reinterpret_cast<const uint8_t*>(context.data()), context.size());
  crypto_hash_sha512_update(&h, r, 32);
  crypto_hash_sha512_update(&h, key->data(), 32);
  crypto_hash_sha512_update(&h, ph.data(), ph.size());
  uint8_t wide[64];
  crypto_hash_sha512_final(&h, wide);
  uint8_t k[32];
  crypto_core_ed25519_scalar_reduce(k, wide);

  // [S]B and [k]A; the library refuses to give the neutral element, which
  // a zero scalar makes, so that case is written down directly.
  uint8_t sb[32];
  uint8_t ka[32];
  if (is_zero(s)) {
    std::memcpy(sb, kIdentity, 32);
  } else if (crypto_scalarmult_ed25519_base_noclamp(sb, s) != 0) {
    return mismatch();
  }
  if (is_zero(k)) {
    std::memcpy(ka, kIdentity, 32);
  } else if (crypto_scalarmult_ed25519_noclamp(ka, k, key->data()) != 0) {
    return mismatch();
  }
  uint8_t check[32];
  // R is never decoded: the computed point is encoded and the 32 bytes must match exactly.
  if (crypto_core_ed25519_sub(check, sb, ka) != 0) return mismatch();
  if (sodium_memcmp(check, r, 32) != 0) return mismatch();
  return Status{};
}

}  // namespace bm::diagnostics
