#pragma once

// Checksums of local files and of byte blocks: the streamed SHA-256 that
// verifies downloads, uploads and the sync pass, the CRC-32 that downloads
// and block transfers carry, and the texts they travel as (hex_lower is in
// encoding/hex.h).

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "encoding/hex.h"
#include "error/result.h"

namespace bm::crypto {

// The size of one read when a file is hashed.
inline constexpr size_t kHashReadBytes = 1048576;

// The SHA-256 of the file at `path` as 64 lowercase hex digits, read in
// pieces of up to 1 MiB through one buffer on the blocking pool. An open or
// read failure is an Io error. The path is not checked to be a regular file.
boost::asio::awaitable<Result<std::string>> sha256_file(std::filesystem::path path);

// The same work done on the calling thread; for code already on the blocking
// pool.
Result<std::string> sha256_file_blocking(const std::filesystem::path& path);

// The CRC-32 (zlib's, the reflected IEEE 802.3 polynomial) of the file at
// `path`, read as sha256_file reads; blocks the calling thread.
Result<uint32_t> crc32_file_blocking(const std::filesystem::path& path);

// The CRC-32 of a block of bytes.
uint32_t crc32_of(std::span<const uint8_t> bytes);

// A CRC-32 as exactly 8 lowercase hex digits, leading zeros kept.
std::string crc32_text(uint32_t crc);

// The SHA-256 and CRC-32 of bytes fed in order, each only when asked for.
// Not thread-safe: one feeder at a time (the part writer's one job in flight).
class RunningChecksum {
 public:
  RunningChecksum(bool sha256, bool crc32);
  ~RunningChecksum();
  RunningChecksum(const RunningChecksum&) = delete;
  RunningChecksum& operator=(const RunningChecksum&) = delete;

  void update(std::span<const uint8_t> bytes);
  // Feeds the first `length` bytes of the file at `path` (read in pieces of
  // up to 1 MiB). An open or read failure, or a file shorter than `length`,
  // is an Io error naming the path. Blocking.
  Status update_from_file(const std::filesystem::path& path, uint64_t length);
  // The SHA-256 of everything fed, 64 lowercase hex digits; "" when it was
  // not asked for. Ends the SHA-256: call once.
  std::string sha256_hex();
  uint32_t crc32() const { return crc_; }

 private:
  struct Sha;
  std::unique_ptr<Sha> sha_;
  bool crc_on_;
  uint32_t crc_ = 0;
};

// Reads a CRC-32 header: every leading "0x" removed (repeats too), then an
// optional "+" and one or more hex digits of either case that fit 32 bits,
// nothing else. None when the text does not read.
std::optional<uint32_t> parse_crc32(std::string_view text);

}  // namespace bm::crypto
