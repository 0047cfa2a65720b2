#include "crypto/stream_cipher.h"

#include <sodium.h>

#include <algorithm>

#include "crypto/random.h"

namespace bm::crypto {
namespace {

constexpr size_t kBlock = 64;  // XChaCha20's block: the counter's unit
// Each key seals one stream only, so one nonce serves.
constexpr std::array<uint8_t, crypto_stream_xchacha20_NONCEBYTES> kNonce{};

}  // namespace

Result<StreamCipher> StreamCipher::fresh() {
  if (sodium_init() < 0) return CoreError::io("шифр временного файла недоступен");
  StreamCipher c;
  if (Status st = fill_random(c.key_); !st) return std::move(st).error();
  return c;
}

StreamCipher::~StreamCipher() { secure_wipe(key_); }

StreamCipher::StreamCipher(StreamCipher&& other) noexcept : key_(other.key_) {
  secure_wipe(other.key_);
}

void StreamCipher::apply(uint64_t offset, std::span<uint8_t> bytes) const {
  uint64_t block = offset / kBlock;
  const size_t skip = static_cast<size_t>(offset % kBlock);
  if (skip != 0 && !bytes.empty()) {
    // The first block starts inside: its key stream is made whole and its
    // tail used.
    std::array<uint8_t, kBlock> stream{};
    crypto_stream_xchacha20_xor_ic(stream.data(), stream.data(), kBlock, kNonce.data(), block,
                                   key_.data());
    const size_t n = std::min(kBlock - skip, bytes.size());
    for (size_t i = 0; i < n; ++i) bytes[i] ^= stream[skip + i];
    secure_wipe(stream);
    bytes = bytes.subspan(n);
    ++block;
  }
  if (bytes.empty()) return;
  crypto_stream_xchacha20_xor_ic(bytes.data(), bytes.data(), bytes.size(), kNonce.data(), block,
                                 key_.data());
}

}  // namespace bm::crypto
