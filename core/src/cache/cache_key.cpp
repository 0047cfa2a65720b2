/*
 * Seals the content key with the server key under AES-GCM, opens it again, and converts both
 * records and keys between raw bytes, base64 and JSON text. The server key text is parsed into 32
 * bytes, which sealing and opening both take. Content key bytes, whether opened from a sealed copy
 * or read from the local text, get their length checked only when they are prepared for the key
 * slot. The functions share no mutable state, and failures come back as results or empty
 * optionals.
 */
#include "cache/cache_key.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include "crypto/random.h"
#include "encoding/base64.h"
#include "encoding/hex.h"
#include "json/codec.h"

namespace bm::cache {

namespace {

constexpr const char* kNotBase64url = "cache_key от сервера не base64url";
constexpr const char* kNot32 = "cache_key от сервера не 32 байта";
constexpr const char* kWrapFailed = "ключ кеша не зашифровался";
constexpr const char* kCorrupt = "ключ кеша испорчен";
constexpr const char* kNotOpened = "ключ кеша не расшифровался";
constexpr const char* kWrongLength = "ключ кеша неверной длины";

// Sealing and opening must both pass these same bytes, or the tag check fails. The span points at
// a constant, so it never dangles.
std::span<const uint8_t> label_bytes() {
  return {reinterpret_cast<const uint8_t*>(kWrapLabel.data()), kWrapLabel.size()};
}

}  // namespace

// Checks the JSON shape only: bad base64 or a wrong nonce length in the fields surfaces later, in
// unwrap_cache_key.
std::optional<Wrapped> read_wrapped(std::string_view text) {
  Wrapped w;
  json::Error err;
  if (!json::from_text(text, w, err)) return std::nullopt;
  return w;
}

std::string write_wrapped(const Wrapped& w) { return json::to_text(w); }

// The deadline is not compared with the clock here, and the key text stays undecoded.
std::optional<Grace> read_grace(std::string_view text) {
  Grace g;
  json::Error err;
  if (!json::from_text(text, g, err)) return std::nullopt;
  return g;
}

std::string write_grace(const Grace& g) { return json::to_text(g); }

Result<ServerKey> parse_server_cache_key(std::string_view text) {
  auto bytes = base64url_decode(text);
  if (!bytes) return CoreError::message(kNotBase64url);
  if (bytes->size() != 32) return CoreError::message(kNot32);
  ServerKey key{};
  std::copy(bytes->begin(), bytes->end(), key.begin());
  // Wipes the heap copy before the vector frees it; the returned array is the caller's to look
  // after.
  OPENSSL_cleanse(bytes->data(), bytes->size());
  return key;
}

std::string key_fingerprint(const ServerKey& server) {
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(server.data(), server.size(), digest);
  return hex_lower(std::span<const uint8_t>(digest, 8));
}

// GCM breaks down if a nonce repeats under one server key, so the caller must pass a new one for
// each sealing.
Result<Wrapped> wrap_cache_key(const ServerKey& server, std::span<const uint8_t> content,
                               const std::array<uint8_t, 12>& nonce) {
  auto key = crypto::AesGcmKey::prepare(server);
  if (!key) return CoreError::message(kWrapFailed);
  // Ciphertext first, tag right behind it: a 32-byte content key gives 48 bytes, with the tag at
  // offset 32.
  std::vector<uint8_t> sealed(content.size() + crypto::AesGcmKey::kTagBytes);
  if (!key->seal(nonce.data(), label_bytes(), content.data(), content.size(), sealed.data(),
                 sealed.data() + content.size())) {
    return CoreError::message(kWrapFailed);
  }
  return Wrapped{key_fingerprint(server), base64_encode(nonce.data(), nonce.size()),
                 base64_encode(sealed)};
}

Result<Wrapped> wrap_cache_key(const ServerKey& server, std::span<const uint8_t> content) {
  std::array<uint8_t, 12> nonce{};
  if (!crypto::fill_random(nonce)) return CoreError::message(kWrapFailed);
  return wrap_cache_key(server, content, nonce);
}

// The fingerprint in `w` is not consulted; the tag alone decides whether the server key fits.
Result<std::vector<uint8_t>> unwrap_cache_key(const ServerKey& server, const Wrapped& w) {
  auto nonce = base64_decode_strict(w.nonce);
  if (!nonce || nonce->size() != crypto::AesGcmKey::kNonceBytes) {
    return CoreError::message(kCorrupt);
  }
  auto ct = base64_decode_strict(w.ct);
  if (!ct || ct->size() < crypto::AesGcmKey::kTagBytes) {
    // Too short to hold a tag cannot open with any key.
    if (!ct) return CoreError::message(kCorrupt);
    return CoreError::message(kNotOpened);
  }
  auto key = crypto::AesGcmKey::prepare(server);
  if (!key) return CoreError::message(kNotOpened);
  // Cannot wrap around, since anything shorter than a tag was turned away above; 48 stored bytes
  // give 32.
  const size_t n = ct->size() - crypto::AesGcmKey::kTagBytes;
  std::vector<uint8_t> plain(n);
  if (!key->open(nonce->data(), label_bytes(), ct->data(), n, plain.data(), ct->data() + n)) {
    return CoreError::message(kNotOpened);
  }
  return plain;
}

Status check_cache_key_length(std::span<const uint8_t> bytes) {
  if (bytes.size() != crypto::AesGcmKey::kKeyBytes) return CoreError::message(kWrongLength);
  return {};
}

Result<std::shared_ptr<const ContentKey>> decode_cache_key(std::span<const uint8_t> bytes) {
  // Rejects a sealed or local key of the wrong length before any cipher is set up.
  if (auto st = check_cache_key_length(bytes); !st) return std::move(st).error();
  auto key = ContentKey::prepare(bytes);
  if (!key) return CoreError::message("шифрование блока кеша не удалось");
  return key;
}

CoreError cache_key_corrupt() { return CoreError::message(kCorrupt); }

Result<std::vector<uint8_t>> read_local_cache_key(std::string_view text) {
  auto bytes = base64_decode_strict(text);
  if (!bytes) return cache_key_corrupt();
  return std::move(*bytes);
}

std::string CacheKeyState::text() const {
  switch (kind) {
    case Kind::Bound:
      return "Bound";
    case Kind::Unlocked:
      return "Unlocked";
    case Kind::Rotated:
      return "Rotated(" + std::to_string(removed) + ")";
  }
  // Reached only by a value outside the enumerators.
  return {};
}

}  // namespace bm::cache
