#pragma once

// The pieces of the content key's binding to the server: the sealed copy
// (Wrapped), the offline copy (Grace), the server key text, fingerprints,
// sealing and opening the content key, and the outcome of a binding.
//
// The content key (32 random bytes) encrypts every cache file. Once bound, it
// is stored only sealed with the server's 32-byte cache key, which itself is
// kept only in the grace copy until its deadline.

#include <array>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cache/key_slot.h"
#include "error/result.h"
#include "json/record.h"

namespace bm {
class SecretStore;
}

namespace bm::cache {

// Secret entry names.
inline constexpr std::string_view kLocalKeyEntry = "cache-key";
inline constexpr std::string_view kWrappedKeyEntry = "cache-key-wrapped";
inline constexpr std::string_view kGraceEntry = "cache-key-grace";

// Associated data of every sealing of the content key with the server key;
// the same 12 ASCII bytes in every instance and direction. Changing it makes
// every stored sealed key unreadable.
inline constexpr std::string_view kWrapLabel = "bm-cache-key";
static_assert(kWrapLabel.size() == 12);

using ServerKey = std::array<uint8_t, 32>;

// The content key sealed with the server key; compact JSON {fp, nonce, ct}.
struct Wrapped {
  std::string fp;     // key_fingerprint of the server key that sealed it
  std::string nonce;  // 12 bytes, standard base64 with padding
  std::string ct;     // ciphertext and tag (48 bytes), standard base64 with padding

  bool operator==(const Wrapped&) const = default;

  // Reads the entry: none when it is absent or not readable as Wrapped; the
  // store's error otherwise.
  static boost::asio::awaitable<Result<std::optional<Wrapped>>> deserialize(SecretStore& store,
                                                                            std::string name);
  // Stores the compact JSON text under `name`.
  static boost::asio::awaitable<Status> serialize(SecretStore& store, std::string name,
                                                  Wrapped value);
};

// The offline copy: the server key text exactly as received and the grace
// deadline in Unix seconds; compact JSON {key, until}.
struct Grace {
  std::string key;
  int64_t until = 0;

  bool operator==(const Grace&) const = default;
};

// JSON texts of both records. Reading gives none for anything unreadable
// (a missing or repeated key, a wrong type, trailing text).
std::optional<Wrapped> read_wrapped(std::string_view text);
std::string write_wrapped(const Wrapped& w);
std::optional<Grace> read_grace(std::string_view text);
std::string write_grace(const Grace& g);

// The server's cache key from its text: trailing "=" removed, the rest
// base64url without padding. Errors: "cache_key от сервера не base64url",
// "cache_key от сервера не 32 байта".
Result<ServerKey> parse_server_cache_key(std::string_view text);

// The first 8 bytes of SHA-256 of the server key, as 16 lowercase hex digits.
std::string key_fingerprint(const ServerKey& server);

// Seals the content key with the server key under a fresh random nonce.
// Error: "ключ кеша не зашифровался".
Result<Wrapped> wrap_cache_key(const ServerKey& server, std::span<const uint8_t> content);
// The same with a given nonce (the binding decision draws its randomness up front).
Result<Wrapped> wrap_cache_key(const ServerKey& server, std::span<const uint8_t> content,
                               const std::array<uint8_t, 12>& nonce);
// Opens a sealed content key; the result has whatever length was sealed.
// Errors: "ключ кеша испорчен" (nonce or ct not base64, nonce not 12 bytes),
// "ключ кеша не расшифровался" (wrong key, altered data).
Result<std::vector<uint8_t>> unwrap_cache_key(const ServerKey& server, const Wrapped& w);

// Prepares the content key for the key slot. Error: "ключ кеша неверной
// длины" when the bytes are not exactly 32.
Result<std::shared_ptr<const ContentKey>> decode_cache_key(std::span<const uint8_t> bytes);
// Checks the length only, as decode_cache_key does, without preparing a cipher.
Status check_cache_key_length(std::span<const uint8_t> bytes);

// "ключ кеша испорчен": the stored key text is not standard base64.
CoreError cache_key_corrupt();
// The unbound content key from its "cache-key" text (strict standard base64);
// cache_key_corrupt() otherwise. The length is not checked here.
Result<std::vector<uint8_t>> read_local_cache_key(std::string_view text);

// The outcome of a successful binding; only its logging uses it.
struct CacheKeyState {
  enum class Kind { Bound, Unlocked, Rotated };
  Kind kind = Kind::Bound;
  uint64_t removed = 0;  // Rotated: the cache files deleted

  bool operator==(const CacheKeyState&) const = default;
  // "Bound", "Unlocked", "Rotated(3)"
  std::string text() const;
};

}  // namespace bm::cache

template <>
struct bm::json::Record<bm::cache::Wrapped> {
  static constexpr std::string_view type_name = "Wrapped";
  static constexpr auto fields = std::make_tuple(required("fp", &bm::cache::Wrapped::fp),
                                                 required("nonce", &bm::cache::Wrapped::nonce),
                                                 required("ct", &bm::cache::Wrapped::ct));
};

template <>
struct bm::json::Record<bm::cache::Grace> {
  static constexpr std::string_view type_name = "Grace";
  static constexpr auto fields = std::make_tuple(required("key", &bm::cache::Grace::key),
                                                 required("until", &bm::cache::Grace::until));
};
