#pragma once

// Helpers of the content-cache tests: known keys, reproducible contents and
// a SHA-256 of bytes for comparisons with Python.

#include <openssl/sha.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cache/key_slot.h"
#include "encoding/base64.h"
#include "error/result.h"

namespace bm::test {

inline std::vector<uint8_t> key_bytes(uint8_t seed) {
  std::vector<uint8_t> k(32);
  for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(seed * 31 + i * 7);
  return k;
}

inline std::shared_ptr<const cache::ContentKey> key_of(uint8_t seed) {
  return cache::ContentKey::prepare(key_bytes(seed));
}

inline std::string key_b64(uint8_t seed) { return base64_encode(key_bytes(seed)); }

// Byte i of a content: differs from block to block and from seed to seed.
inline uint8_t pattern_byte(uint64_t i, uint8_t seed) {
  return static_cast<uint8_t>((i * 7 + seed + (i >> 20) * 13) % 251);
}

inline std::vector<uint8_t> pattern(uint64_t size, uint8_t seed = 0) {
  std::vector<uint8_t> out(size);
  for (uint64_t i = 0; i < size; ++i) out[i] = pattern_byte(i, seed);
  return out;
}

inline std::string sha256_hex(const uint8_t* data, size_t size) {
  uint8_t d[SHA256_DIGEST_LENGTH];
  SHA256(data, size, d);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

inline std::string error_text(const Status& s) { return s ? "" : s.error().text(); }

template <class T>
std::string error_text(const Result<T>& r) {
  return r ? "" : r.error().text();
}

}  // namespace bm::test
