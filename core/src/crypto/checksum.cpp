/*
 * Computes SHA-256 and CRC-32 over files, memory blocks or bytes that arrive bit by bit, and
 * converts CRC values to and from text. The whole-file functions share one read loop that passes
 * each chunk to a callback, so only one buffer is held whatever the file size. RunningChecksum
 * keeps its state between calls instead, and its file method feeds the same update() as its
 * callers do, so bytes must come in message order.
 */
#include "crypto/checksum.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "encoding/hex.h"
#include "runtime/runtime.h"

namespace bm::crypto {
namespace {

// An open file descriptor, closed when it goes out of scope.
class ReadFile {
 public:
  explicit ReadFile(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ReadFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Feeds the whole file to `feed` in reads of up to 1 MiB.
template <class Feed>
Status read_through(const std::filesystem::path& path, Feed feed) {
  ReadFile file(path);
  // errno is read straight after the failed open, before another call can overwrite it.
  if (file.fd() < 0) return CoreError::io_from_errno(errno, path.string());
  std::vector<uint8_t> buffer(kHashReadBytes, 0);
  while (true) {
    ssize_t n = ::read(file.fd(), buffer.data(), buffer.size());
    if (n < 0) {
      // A signal interrupted the read before it delivered data, so the same read is tried again.
      if (errno == EINTR) continue;
      return CoreError::io_from_errno(errno, path.string());
    }
    // Zero bytes means end of file; short reads before that are normal and simply feed a smaller
    // piece.
    if (n == 0) return {};
    feed(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
  }
}

}  // namespace

Result<std::string> sha256_file_blocking(const std::filesystem::path& path) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    return CoreError::io("SHA-256 недоступен");
  }
  auto read = read_through(path, [&](std::span<const uint8_t> piece) {
    EVP_DigestUpdate(ctx.get(), piece.data(), piece.size());
  });
  if (!read) return std::move(read).error();
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &len);
  return hex_lower(std::span<const uint8_t>(digest, len));
}

boost::asio::awaitable<Result<std::string>> sha256_file(std::filesystem::path path) {
  // The closure owns the path, so the blocking job does not depend on a caller's string.
  auto work = [path = std::move(path)] { return sha256_file_blocking(path); };
  co_return co_await runtime::spawn_blocking(std::move(work));
}

uint32_t crc32_of(std::span<const uint8_t> bytes) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  // zlib takes lengths as uInt; feed large blocks in pieces.
  const uint8_t* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // Pieces of at most 1 GiB fit zlib's 32-bit length: 2.5 GiB goes in as 1, 1 and 0.5 GiB, each
    // call continuing from the previous CRC.
    uInt n = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
    crc = ::crc32(crc, p, n);
    p += n;
    left -= n;
  }
  return static_cast<uint32_t>(crc);
}

Result<uint32_t> crc32_file_blocking(const std::filesystem::path& path) {
  uLong crc = ::crc32(0L, Z_NULL, 0);
  auto read = read_through(path, [&](std::span<const uint8_t> piece) {
    // The cast cannot cut the length, since a piece is at most kHashReadBytes.
    crc = ::crc32(crc, piece.data(), static_cast<uInt>(piece.size()));
  });
  if (!read) return std::move(read).error();
  return static_cast<uint32_t>(crc);
}

std::string crc32_text(uint32_t crc) {
  // The highest byte goes first whatever the machine's byte order, so 0x1a2b gives "00001a2b".
  uint8_t be[4] = {static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                   static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)};
  return hex_lower(be);
}

// Prefixes are taken off in a fixed order: "0x0x+1F" reads as 31, while "+0x1F" fails at the "x".
std::optional<uint32_t> parse_crc32(std::string_view text) {
  while (text.starts_with("0x")) text.remove_prefix(2);
  if (text.starts_with("+")) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<uint64_t>(d);
    // Checking after each digit keeps the 64-bit value from overflowing on long input. Extra
    // leading zeros pass, but "100000000" is refused at its ninth digit.
    if (value > 0xffffffffULL) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

// Defined here so that the header needs no OpenSSL types. `ok` is true only while the digest is
// started and not yet finished.
struct RunningChecksum::Sha {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  bool ok = false;
};

RunningChecksum::RunningChecksum(bool sha256, bool crc32) : crc_on_(crc32) {
  if (sha256) {
    sha_ = std::make_unique<Sha>();
    sha_->ok = sha_->ctx && EVP_DigestInit_ex(sha_->ctx.get(), EVP_sha256(), nullptr) == 1;
  }
  crc_ = static_cast<uint32_t>(::crc32(0L, Z_NULL, 0));
}

// Stands here because destroying the unique_ptr needs the complete Sha type.
RunningChecksum::~RunningChecksum() = default;

void RunningChecksum::update(std::span<const uint8_t> bytes) {
  if (sha_ && sha_->ok) EVP_DigestUpdate(sha_->ctx.get(), bytes.data(), bytes.size());
  if (crc_on_) {
    uLong crc = crc_;
    const uint8_t* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
      uInt n = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
      crc = ::crc32(crc, p, n);
      p += n;
      left -= n;
    }
    crc_ = static_cast<uint32_t>(crc);
  }
}

Status RunningChecksum::update_from_file(const std::filesystem::path& path, uint64_t length) {
  // Nothing to feed, so the file is not opened and may even be absent.
  if (length == 0) return {};
  ReadFile file(path);
  if (file.fd() < 0) return CoreError::io_from_errno(errno, path.string());
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(length, kHashReadBytes)));
  uint64_t left = length;
  while (left > 0) {
    // Never asks for more than remains, so bytes past `length` stay out of the checksums.
    size_t want = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
    ssize_t n = ::read(file.fd(), buffer.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return CoreError::io_from_errno(errno, path.string());
    }
    // The pieces read before the shortfall have already been fed, so after an error the running
    // sums no longer match the intended bytes.
    if (n == 0) return CoreError::io(path.string() + ": файл короче, чем был");
    update(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
    left -= static_cast<uint64_t>(n);
  }
  return {};
}

std::string RunningChecksum::sha256_hex() {
  if (!sha_ || !sha_->ok) return {};
  uint8_t digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(sha_->ctx.get(), digest, &len);
  // Marks the digest as finished: later updates skip the SHA-256 and a second call returns "". A
  // digest that could not be started gives "" too.
  sha_->ok = false;
  return hex_lower(std::span<const uint8_t>(digest, len));
}

}  // namespace bm::crypto
