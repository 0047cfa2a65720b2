#pragma once

#include <filesystem>
#include <utility>

#include "error/result.h"

namespace bm::client {

// An exclusive advisory whole-file lock (flock) on a renewal's lock file,
// held while the object lives. Closing the file releases the lock.
class RefreshLockFile {
 public:
  RefreshLockFile() = default;
  explicit RefreshLockFile(int fd) : fd_(fd) {}
  RefreshLockFile(RefreshLockFile&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  RefreshLockFile& operator=(RefreshLockFile&& o) noexcept;
  ~RefreshLockFile();

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Creates the missing parent folders (0700 before the umask) and the file
// (0600, never truncated; an existing one is set to 0600), then waits without a time limit for the
// exclusive lock. Blocks: call it on the blocking pool only. Failure: Io with the operating
// system's error; nothing stays open.
Result<RefreshLockFile> lock_refresh_file(const std::filesystem::path& path);

}  // namespace bm::client
