#include "fs/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "fs/file_io.h"

namespace bm {

namespace fs = std::filesystem;

namespace {}  // namespace

Result<std::optional<std::string>> read_file_if_exists(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return CoreError::io_from_errno(errno);
  }
  std::string out;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return CoreError::io_from_errno(err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return std::optional<std::string>(std::move(out));
}

fs::path temp_sibling(const fs::path& target) {
  fs::path temp = target;
  temp += ".tmp";
  return temp;
}

Status replace_file(const fs::path& target, const fs::path& temp, std::string_view content) {
  // Created owner-only, so the content is never readable by others, not even
  // between the creation and the change of the bits below.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return CoreError::io_from_errno(errno);
  // A temporary left by an earlier failure may carry other bits.
  ::fchmod(fd, 0600);
  Status written = write_all(fd, reinterpret_cast<const uint8_t*>(content.data()), content.size());
  if (written && ::fsync(fd) != 0) written = CoreError::io_from_errno(errno);
  if (::close(fd) != 0 && written) written = CoreError::io_from_errno(errno);
  if (!written) return written;
  if (::rename(temp.c_str(), target.c_str()) != 0) return CoreError::io_from_errno(errno);
  sync_folder(target.parent_path());
  return {};
}

}  // namespace bm
