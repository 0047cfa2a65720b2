#include "settings/data_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace bm {

namespace fs = std::filesystem;

fs::path cache_dir(const fs::path& d) { return d / "cache"; }
fs::path sync_dir(const fs::path& d) { return d / "sync"; }
fs::path logs_dir(const fs::path& d) { return d / "logs"; }
fs::path tmp_dir(const fs::path& d) { return d / "tmp"; }
fs::path favorites_dir(const fs::path& d) { return d / "favorites"; }
fs::path recent_dir(const fs::path& d) { return d / "recent"; }

fs::path avatar_path(const fs::path& d, std::string_view key) {
  return d / "avatar" / (std::string(key) + ".img");
}

fs::path branding_icon_path(const fs::path& d, std::string_view key) {
  return d / "branding" / (std::string(key) + ".img");
}

Status create_data_dirs(const fs::path& d) {
  for (const fs::path& dir : {d, cache_dir(d), sync_dir(d), logs_dir(d), tmp_dir(d)}) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return CoreError::io_from_errno(ec.value(), dir.string());
    // create_directories succeeds on an existing folder, but also silently on
    // nothing else; a plain file in the way shows up here.
    if (!fs::is_directory(dir, ec)) {
      return CoreError::io_from_errno(EEXIST, dir.string());
    }
    // Below the data folder a link is never followed: a tmp/ that is a link
    // leaves the mode of whatever it points at alone.
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (dir == d ? 0 : O_NOFOLLOW);
    int fd = ::open(dir.c_str(), flags);
    if (fd >= 0) {
      ::fchmod(fd, 0700);
      ::close(fd);
    }
  }
  return {};
}

}  // namespace bm
