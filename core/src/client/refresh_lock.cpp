#include "client/refresh_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace bm::client {

RefreshLockFile& RefreshLockFile::operator=(RefreshLockFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

RefreshLockFile::~RefreshLockFile() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// mkdir -p with mode 0700 (before the umask), as the rest of the data folder.
int make_parents(const std::filesystem::path& dir) {
  if (dir.empty()) return 0;
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  if (int err = make_parents(dir.parent_path()); err != 0) return err;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

}  // namespace

Result<RefreshLockFile> lock_refresh_file(const std::filesystem::path& path) {
  if (int err = make_parents(path.parent_path()); err != 0) return CoreError::io_from_errno(err);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return CoreError::io_from_errno(errno, path.string());
  // A lock file made by an older build may carry other bits.
  ::fchmod(fd, 0600);
  RefreshLockFile file(fd);
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return CoreError::io_from_errno(errno);
  }
  return file;
}

}  // namespace bm::client
