/*
 * Draws random bytes from OpenSSL, wipes secrets and builds random UUIDs from those bytes.
 */
#include "crypto/random.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <climits>

#include "encoding/hex.h"

namespace bm::crypto {

Status fill_random(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    // RAND_bytes takes an int length, so larger buffers are filled in several calls.
    size_t n = std::min<size_t>(out.size() - done, INT_MAX);
    if (RAND_bytes(out.data() + done, static_cast<int>(n)) != 1) {
      return CoreError::other("генератор случайных чисел не сработал");
    }
    done += n;
  }
  return {};
}

void secure_wipe(std::span<uint8_t> bytes) {
  // Unlike a plain memset, OPENSSL_cleanse is not optimised away when the memory is not read
  // again.
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
}

Result<std::string> uuid_v4() {
  std::array<uint8_t, 16> b{};
  if (auto st = fill_random(b); !st) return std::move(st).error();
  // The low four bits stay random: 0xab becomes 0x4b.
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return uuid_text(b);
}

}  // namespace bm::crypto
