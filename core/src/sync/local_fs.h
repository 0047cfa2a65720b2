#pragma once

// File-system work inside a pair's local folder. Every relative path is
// resolved below the root one component at a time without following links
// (O_NOFOLLOW on each folder opened), so a link inside the pair cannot carry
// server names outside it; the root itself may be a link. Renames never
// replace what is at their target. All calls block.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.h"
#include "json/time.h"
#include "sync/file_stamp.h"
#include "sync/local_seams.h"

namespace bm::sync {

// An owned descriptor, closed on destruction.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// The folder holding the item at a relative path, and the item's name in it.
struct ParentAt {
  UniqueFd dir;
  std::string name;  // empty for the root itself
};

// Modification time in nanoseconds since the epoch (stamp_ns): negative
// before 1970.
int64_t mtime_ns(const struct stat& st);

class LocalFs {
 public:
  // `seams`, when given, outlives the LocalFs and serves its stat.
  explicit LocalFs(std::filesystem::path root, const LocalSeams* seams = nullptr)
      : root_(std::move(root)), seams_(seams) {}
  const std::filesystem::path& root() const { return root_; }

  // The folder at `rel_dir` ("" is the root). With `create`, missing folders
  // are made (0777 before the umask). A component that is a link or not a
  // folder is an input/output error (ELOOP, ENOTDIR).
  Result<UniqueFd> open_dir(std::string_view rel_dir, bool create) const;
  // The parent folder of `rel` and the last component.
  Result<ParentAt> parent_of(std::string_view rel, bool create_parents) const;
  // lstat of the item at `rel`; none when it does not exist. Any other
  // failure is the input/output error "{rel}: не удалось прочитать: {}".
  // With `folder`, the folder the item was looked up in is handed there
  // (left closed when the way to it is missing), for a caller that opens
  // the item next without walking the folders again.
  Result<std::optional<struct stat>> stat(std::string_view rel, UniqueFd* folder = nullptr) const;
  // Makes the folder at `rel` and its missing ancestors.
  Status make_dirs(std::string_view rel) const;
  // Moves `from` to `to` (to's parents made) and fails with EEXIST rather
  // than replace anything at `to`. Where `to` is the item itself (a folder
  // that does not tell letter case apart, `to` another spelling of `from`),
  // it is renamed through a temporary name.
  Status rename_new(std::string_view from, std::string_view to) const;
  // Removes the file (or other non-folder) at `rel`.
  Status remove_file(std::string_view rel) const;
  // Removes the folder at `rel` with everything below it, links themselves
  // removed and never followed.
  Status remove_tree(std::string_view rel) const;
  // The regular file at `rel` opened for reading, never through a link (the
  // folders on the way as open_dir, the file itself with O_NOFOLLOW); a link
  // or anything but a regular file is an input/output error.
  Result<UniqueFd> open_file(std::string_view rel) const;
  // The SHA-256 (64 lowercase hex digits) of the file open_file gives.
  Result<std::string> sha256_of(std::string_view rel) const;
  // Sets the modification time of the file at `rel`, access time untouched.
  void set_mtime(std::string_view rel, Timestamp t) const;

  // The path below the root as the system names it; only for the calls that
  // take a path (after the folders on the way were checked by parent_of).
  std::filesystem::path path_of(std::string_view rel) const;

 private:
  std::filesystem::path root_;
  const LocalSeams* seams_ = nullptr;
};

// The regular file `name` in the open folder `dir`, opened for reading as
// LocalFs::open_file opens one (never through a link; anything but a regular
// file is an input/output error naming `shown`).
Result<UniqueFd> open_file_at(int dir, const std::string& name, std::string_view shown);
// The SHA-256 (64 lowercase hex digits) of what is left to read of `file`;
// a read failure is an input/output error naming `shown`.
Result<std::string> sha256_of_fd(int file, std::string_view shown);

// The longest name in bytes that the pair writes: NAME_MAX of Linux, which
// an exFAT card or a FAT one (in UTF-16 units) takes too.
inline constexpr size_t kNameMax = 255;

// The longest name the open folder `dir` takes: what its file system says,
// at most kNameMax; kNameMax where it says nothing.
size_t name_max_of(int dir);

// The stem of the temporaries for the file `name` in a folder that takes
// names of at most `name_max` bytes: the name itself where
// "{name}.{token}.part" fits, else the name cut at a character boundary,
// "~" and 8 hex digits of the whole name's SHA-256 (two long names of one
// beginning still get two stems).
std::string part_stem(std::string_view name, size_t name_max = kNameMax);
// The temporary a download of this process writes for the file `name`:
// "{stem}.{token}.part", the stem part_stem's, the token 16 hex digits drawn
// once per process, so two processes never write into one temporary.
std::string own_part_name(std::string_view name, size_t name_max = kNameMax);
// Whether `entry` is a temporary some process wrote for `name` in that form,
// with either stem.
bool is_part_name_of(std::string_view entry, std::string_view name);

// renameat2 with RENAME_NOREPLACE; where the file system refuses the flag
// (EINVAL), the target name is claimed with O_CREAT|O_EXCL and the source
// renamed over the claim. EEXIST when the target is taken.
Status rename_noreplace(int from_dir, const std::string& from, int to_dir, const std::string& to);
// The fallback alone: claim `to` with O_CREAT|O_EXCL, then rename over it.
Status rename_over_claim(int from_dir, const std::string& from, int to_dir, const std::string& to);

// "{stem}.conflict-{label}-{%Y%m%d-%H%M%S}{ext}": the name split at its last
// dot unless that dot is its first character; the label keeps letters and
// digits of any script, every other character becoming "-", "-" stripped
// from both ends, at most 32 characters. `n` from 2 adds "-{n}" after the
// time (a name already taken in that second). At most kNameMax bytes: the
// stem of a long name is cut between two characters to fit.
std::string conflict_name(std::string_view name, std::string_view device_label, Timestamp at,
                          unsigned n = 1);

}  // namespace bm::sync
