/*
 * Takes a request body piece by piece into an encrypted temporary file. create() checks the limits
 * and opens the file with a fresh random name and key, append() seals each piece at the running
 * size and writes it, and finish() syncs and closes. From then on fd_ is -1, so a further append()
 * or finish() fails, while the file stays readable by path until the destructor removes it.
 */
#include "drive/fs/put_spool.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "crypto/random.h"

namespace bm::drive {
namespace {

FsError kind_of_errno(int err) {
  return err == ENOSPC || err == EDQUOT ? FsError::InsufficientStorage : FsError::GeneralFailure;
}

}  // namespace

FsResult<std::unique_ptr<PutSpool>> PutSpool::create(const std::filesystem::path& dir,
                                                     std::optional<uint64_t> length,
                                                     std::optional<uint64_t> max_bytes) {
  if (length && max_bytes && *length > *max_bytes) return FsError::TooLarge;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return FsError::GeneralFailure;
  if (length) {
    struct statvfs fs {};
    // The product is taken in 128 bits so that blocks times block size cannot wrap. When statvfs
    // itself fails the check is passed over, and a full disk shows only in append().
    if (::statvfs(dir.c_str(), &fs) == 0 &&
        static_cast<unsigned __int128>(fs.f_bavail) * fs.f_frsize < *length) {
      return FsError::InsufficientStorage;
    }
  }
  auto id = crypto::uuid_v4();
  if (!id) return FsError::GeneralFailure;
  auto cipher = crypto::StreamCipher::fresh();
  if (!cipher) return FsError::GeneralFailure;
  std::filesystem::path p = dir / ("put-" + *id + ".part");
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return kind_of_errno(errno);
  auto sealing = std::make_shared<const crypto::StreamCipher>(std::move(cipher).value());
  return std::unique_ptr<PutSpool>(new PutSpool(std::move(p), fd, max_bytes, std::move(sealing)));
}

PutSpool::~PutSpool() {
  if (fd_ >= 0) ::close(fd_);
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

FsResult<uint64_t> PutSpool::append(std::string_view bytes) {
  if (fd_ < 0) return FsError::GeneralFailure;
  // Capping size_ at the maximum keeps the subtraction from wrapping below zero. With a maximum of
  // 100 and 90 bytes stored, 10 more pass and 11 are refused.
  if (max_bytes_ && bytes.size() > *max_bytes_ - std::min(size_, *max_bytes_)) {
    return FsError::TooLarge;
  }
  sealed_.assign(bytes.begin(), bytes.end());
  // size_ is the file offset of this piece, and readers must apply the cipher at the same offset.
  cipher_->apply(size_, sealed_);
  std::span<const uint8_t> left(sealed_);
  while (!left.empty()) {
    ssize_t n = ::write(fd_, left.data(), left.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return kind_of_errno(errno);
    }
    // A write may take only part of the piece, so the loop goes on with the rest.
    left = left.subspan(static_cast<size_t>(n));
    size_ += static_cast<uint64_t>(n);
  }
  return size_;
}

FsResult<uint64_t> PutSpool::finish() {
  if (fd_ < 0) return FsError::GeneralFailure;
  int synced = ::fsync(fd_);
  // errno is saved before close() can overwrite it; the sync's error wins over the close's.
  int err = synced == 0 ? 0 : errno;
  int closed = ::close(fd_);
  if (closed != 0 && err == 0) err = errno;
  fd_ = -1;
  if (err != 0) return kind_of_errno(err);
  return size_;
}

}  // namespace bm::drive
