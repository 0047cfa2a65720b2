#pragma once

// A throwaway key for bytes that must not rest on the disk in the clear
// while they wait there a moment (a write's body before its upload): the
// key lives in memory only, so the file is unreadable once the process is
// gone. XChaCha20 as a stream: any range of the file is sealed or opened on
// its own at its offset, and sealing twice opens again. No integrity: the
// bytes are read back by this process only, which keeps the key.

#include <array>
#include <cstdint>
#include <span>

#include "error/result.h"

namespace bm::crypto {

class StreamCipher {
 public:
  // A cipher with a fresh random key. Fails only when the random generator
  // does.
  static Result<StreamCipher> fresh();
  ~StreamCipher();
  StreamCipher(StreamCipher&& other) noexcept;
  StreamCipher& operator=(StreamCipher&&) = delete;
  StreamCipher(const StreamCipher&) = delete;
  StreamCipher& operator=(const StreamCipher&) = delete;

  // Seals (or opens) in place `bytes` that stand at `offset` of the stream.
  void apply(uint64_t offset, std::span<uint8_t> bytes) const;

 private:
  StreamCipher() = default;
  std::array<uint8_t, 32> key_{};
};

}  // namespace bm::crypto
