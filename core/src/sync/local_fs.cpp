#include "sync/local_fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <openssl/sha.h>
#include <sys/syscall.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <span>
#include <vector>

#include "crypto/checksum.h"
#include "crypto/random.h"
#include "encoding/hex.h"
#include "encoding/utf8.h"
#include "sync/name_rules.h"

namespace bm::sync {

UniqueFd& UniqueFd::operator=(UniqueFd&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t mtime_ns(const struct stat& st) { return stamp_ns(st.st_mtim); }

namespace {

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

CoreError io_at(std::string_view what, int err) {
  return CoreError::io(std::string(what) + ": " + CoreError::io_from_errno(err).text());
}

std::vector<std::string> components(std::string_view rel) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    auto c = rel.substr(start, end - start);
    if (!c.empty() && c != ".") out.emplace_back(c);
    start = end + 1;
  }
  return out;
}

Status remove_below(int dir, const std::string& name) {
  int fd = ::openat(dir, name.c_str(), kDirFlags);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    if (errno == ENOTDIR || errno == ELOOP) {
      if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) return io_at(name, errno);
      return {};
    }
    return io_at(name, errno);
  }
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    int err = errno;
    ::close(fd);
    return io_at(name, err);
  }
  std::vector<std::string> children;
  while (dirent* e = ::readdir(d)) {
    std::string_view n(e->d_name);
    if (n != "." && n != "..") children.emplace_back(n);
  }
  Status result;
  for (const auto& c : children) {
    if (auto st = remove_below(::dirfd(d), c); !st) {
      result = std::move(st);
      break;
    }
  }
  ::closedir(d);
  if (!result) return result;
  if (::unlinkat(dir, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
    return io_at(name, errno);
  }
  return {};
}

// Whether the folder `dir` lists an entry named exactly `name`.
bool listed(int dir, const std::string& name) {
  DIR* d = ::fdopendir(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* e = ::readdir(d)) {
    if (name == e->d_name) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// Whether the name at `to` leads to the item at `from` itself: the same
// inode, or (where a FUSE file system makes inode numbers up per name, as
// exfat-fuse does) two spellings the folder takes as one, of which `to` is
// no entry of its own.
bool same_entry(const ParentAt& from, const ParentAt& to) {
  struct stat a {
  }, b{};
  if (::fstatat(from.dir.get(), from.name.c_str(), &a, AT_SYMLINK_NOFOLLOW) != 0 ||
      ::fstatat(to.dir.get(), to.name.c_str(), &b, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) return true;
  const NameRules folded{false, false};
  return name_key(from.name, folded) == name_key(to.name, folded) && !listed(to.dir.get(), to.name);
}

}  // namespace

// The folder at `rel_dir` below `root`, or -errno.
static int open_dir_raw(const std::filesystem::path& root, std::string_view rel_dir, bool create) {
  UniqueFd cur(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (cur.get() < 0) return -errno;
  for (const auto& c : components(rel_dir)) {
    if (c == "..") return -EXDEV;
    int fd = ::openat(cur.get(), c.c_str(), kDirFlags);
    if (fd < 0 && errno == ENOENT && create) {
      if (::mkdirat(cur.get(), c.c_str(), 0777) != 0 && errno != EEXIST) return -errno;
      fd = ::openat(cur.get(), c.c_str(), kDirFlags);
    }
    if (fd < 0) return -errno;
    cur = UniqueFd(fd);
  }
  return cur.release();
}

Result<UniqueFd> LocalFs::open_dir(std::string_view rel_dir, bool create) const {
  int fd = open_dir_raw(root_, rel_dir, create);
  if (fd < 0) return io_at(rel_dir.empty() ? root_.string() : std::string(rel_dir), -fd);
  return UniqueFd(fd);
}

Result<ParentAt> LocalFs::parent_of(std::string_view rel, bool create_parents) const {
  auto parts = components(rel);
  ParentAt out;
  if (parts.empty()) {
    auto root = open_dir("", false);
    if (!root) return std::move(root).error();
    out.dir = std::move(root).value();
    return out;
  }
  out.name = parts.back();
  if (out.name == "..") return io_at(std::string(rel), EXDEV);
  std::string parent;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i) parent += "/";
    parent += parts[i];
  }
  auto dir = open_dir(parent, create_parents);
  if (!dir) return std::move(dir).error();
  out.dir = std::move(dir).value();
  return out;
}

Result<std::optional<struct stat>> LocalFs::stat(std::string_view rel, UniqueFd* folder) const {
  auto parts = components(rel);
  std::string name = parts.empty() ? std::string() : parts.back();
  std::string parent;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i) parent += "/";
    parent += parts[i];
  }
  int fd = open_dir_raw(root_, parent, false);
  // A folder missing on the way (or a file or link where one was) means
  // nothing at the path.
  if (fd == -ENOENT || fd == -ENOTDIR || fd == -ELOOP) return std::optional<struct stat>();
  if (fd < 0) return CoreError::io(unreadable_text(rel, -fd));
  UniqueFd dir(fd);
  struct stat st {};
  int err = 0;
  if (name.empty()) {
    err = ::fstat(dir.get(), &st) == 0 ? 0 : errno;
  } else {
    err = stat_entry(seams_, dir.get(), name.c_str(), &st);
  }
  if (folder != nullptr) *folder = std::move(dir);
  if (err != 0) {
    if (err == ENOENT) return std::optional<struct stat>();
    return CoreError::io(unreadable_text(rel, err));
  }
  return std::optional<struct stat>(st);
}

Status LocalFs::make_dirs(std::string_view rel) const {
  auto dir = open_dir(rel, true);
  if (!dir) return std::move(dir).error();
  return {};
}

Status LocalFs::rename_new(std::string_view from, std::string_view to) const {
  auto src = parent_of(from, false);
  if (!src) return std::move(src).error();
  auto dst = parent_of(to, true);
  if (!dst) return std::move(dst).error();
  Status moved = rename_noreplace(src->dir.get(), src->name, dst->dir.get(), dst->name);
  if (moved) return moved;
  // A folder that takes names differing only by case (or Unicode form) as
  // one finds the item itself at its new spelling: renamed through a
  // temporary name, as nothing else is at the target. Neither rename
  // replaces anything, so a wrong guess only fails.
  if (src->name == dst->name || !same_entry(*src, *dst)) return moved;
  const std::string temp = own_part_name(src->name, name_max_of(src->dir.get()));
  if (auto st = rename_noreplace(src->dir.get(), src->name, src->dir.get(), temp); !st) return st;
  if (auto st = rename_noreplace(src->dir.get(), temp, dst->dir.get(), dst->name); !st) {
    (void)rename_noreplace(src->dir.get(), temp, src->dir.get(), src->name);
    return st;
  }
  return {};
}

Status LocalFs::remove_file(std::string_view rel) const {
  auto at = parent_of(rel, false);
  if (!at) return std::move(at).error();
  if (::unlinkat(at->dir.get(), at->name.c_str(), 0) != 0 && errno != ENOENT) {
    return io_at(std::string(rel), errno);
  }
  return {};
}

Status LocalFs::remove_tree(std::string_view rel) const {
  auto at = parent_of(rel, false);
  if (!at) return std::move(at).error();
  return remove_below(at->dir.get(), at->name);
}

Result<UniqueFd> open_file_at(int dir, const std::string& name, std::string_view shown) {
  int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return io_at(shown, errno);
  UniqueFd file(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return io_at(shown, errno);
  if (!S_ISREG(st.st_mode)) return CoreError::io(std::string(shown) + ": не файл");
  // Opened without waiting (a pipe put at the name never blocks the open);
  // the reads of a regular file wait as usual.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return file;
}

Result<std::string> sha256_of_fd(int file, std::string_view shown) {
  crypto::RunningChecksum sums(true, false);
  std::vector<uint8_t> buffer(crypto::kHashReadBytes);
  while (true) {
    ssize_t n = ::read(file, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return io_at(shown, errno);
    }
    if (n == 0) break;
    sums.update(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
  }
  return sums.sha256_hex();
}

Result<UniqueFd> LocalFs::open_file(std::string_view rel) const {
  auto at = parent_of(rel, false);
  if (!at) return std::move(at).error();
  return open_file_at(at->dir.get(), at->name, rel);
}

Result<std::string> LocalFs::sha256_of(std::string_view rel) const {
  auto file = open_file(rel);
  if (!file) return std::move(file).error();
  return sha256_of_fd(file->get(), rel);
}

void LocalFs::set_mtime(std::string_view rel, Timestamp t) const {
  auto at = parent_of(rel, false);
  if (!at) return;
  struct timespec times[2] = {
      {0, UTIME_OMIT}, {static_cast<time_t>(t.secs), static_cast<long>(t.nanos % 1000000000)}};
  (void)::utimensat(at->dir.get(), at->name.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

std::filesystem::path LocalFs::path_of(std::string_view rel) const {
  return root_ / std::filesystem::path(std::string(rel));
}

size_t name_max_of(int dir) {
  long limit = ::fpathconf(dir, _PC_NAME_MAX);
  if (limit <= 0 || static_cast<size_t>(limit) > kNameMax) return kNameMax;
  return static_cast<size_t>(limit);
}

namespace {

constexpr size_t kTokenDigits = 16;
constexpr std::string_view kPartSuffix = ".part";
// "." token ".part" after the stem.
constexpr size_t kPartTail = 1 + kTokenDigits + kPartSuffix.size();
// "~" and the digits of the whole name's checksum after a cut stem.
constexpr size_t kCutMarkDigits = 8;
constexpr size_t kCutMark = 1 + kCutMarkDigits;

std::string name_digest(std::string_view name) {
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const uint8_t*>(name.data()), name.size(), digest);
  return hex_lower(std::span<const uint8_t>(digest, kCutMarkDigits / 2));
}

bool hex_digits(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

std::string part_stem(std::string_view name, size_t name_max) {
  if (name.size() + kPartTail <= name_max) return std::string(name);
  const size_t room = name_max > kPartTail + kCutMark ? name_max - kPartTail - kCutMark : 0;
  return std::string(utf8_prefix(name, room)) + "~" + name_digest(name);
}

std::string own_part_name(std::string_view name, size_t name_max) {
  // Never destroyed: a pass may still run while the process exits.
  static const std::string& token = *new std::string([] {
    uint8_t bytes[8] = {};
    if (!crypto::fill_random(bytes)) {
      // No random source: the process id and the time still tell writers apart.
      uint64_t mix = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ULL ^
                     static_cast<uint64_t>(std::time(nullptr));
      for (auto& b : bytes) {
        b = static_cast<uint8_t>(mix);
        mix >>= 8;
      }
    }
    return hex_lower(bytes);
  }());
  return part_stem(name, name_max) + "." + token + std::string(kPartSuffix);
}

bool is_part_name_of(std::string_view entry, std::string_view name) {
  if (entry.size() <= kPartTail || !entry.ends_with(kPartSuffix)) return false;
  std::string_view stem = entry.substr(0, entry.size() - kPartTail);
  std::string_view dot_token = entry.substr(stem.size(), 1 + kTokenDigits);
  if (dot_token.front() != '.' || !hex_digits(dot_token.substr(1))) return false;
  if (stem == name) return true;
  // A cut stem: a beginning of the name, "~" and the digits of the name.
  if (stem.size() <= kCutMark || stem.size() - kCutMark >= name.size()) return false;
  std::string_view head = stem.substr(0, stem.size() - kCutMark);
  std::string_view mark = stem.substr(head.size());
  return mark.front() == '~' && name.starts_with(head) && mark.substr(1) == name_digest(name);
}

Status rename_noreplace(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  if (::syscall(SYS_renameat2, from_dir, from.c_str(), to_dir, to.c_str(), RENAME_NOREPLACE) == 0) {
    return {};
  }
  if (errno != EINVAL && errno != ENOSYS) return io_at(to, errno);
  return rename_over_claim(from_dir, from, to_dir, to);
}

Status rename_over_claim(int from_dir, const std::string& from, int to_dir, const std::string& to) {
  // The flag is not understood here: claim the name first, so a file that
  // appears meanwhile makes the claim fail instead of being replaced.
  int claim = ::openat(to_dir, to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (claim < 0) return io_at(to, errno);
  ::close(claim);
  struct stat src {};
  if (::fstatat(from_dir, from.c_str(), &src, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(src.st_mode)) {
    // A folder cannot go over a file: give the claim up just before.
    ::unlinkat(to_dir, to.c_str(), 0);
  }
  if (::renameat(from_dir, from.c_str(), to_dir, to.c_str()) != 0) {
    int err = errno;
    ::unlinkat(to_dir, to.c_str(), 0);
    return io_at(to, err);
  }
  return {};
}

std::string conflict_name(std::string_view name, std::string_view device_label, Timestamp at,
                          unsigned n) {
  std::string_view stem = name, ext;
  size_t dot = name.rfind('.');
  if (dot != std::string_view::npos && dot != 0) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  std::string label;
  size_t kept = 0;
  int32_t i = 0;
  const auto* s = reinterpret_cast<const uint8_t*>(device_label.data());
  auto len = static_cast<int32_t>(device_label.size());
  std::vector<std::string> chars;
  while (i < len) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, len, c);
    if (c >= 0 && u_isalnum(c)) {
      chars.emplace_back(
          device_label.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    } else {
      chars.emplace_back("-");
    }
  }
  size_t b = 0, e = chars.size();
  while (b < e && chars[b] == "-") ++b;
  while (e > b && chars[e - 1] == "-") --e;
  for (size_t k = b; k < e && kept < 32; ++k, ++kept) label += chars[k];
  std::time_t secs = static_cast<std::time_t>(at.secs);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%Y%m%d-%H%M%S", &tm);
  std::string mark = ".conflict-" + label + "-" + when;
  if (n >= 2) mark += "-" + std::to_string(n);
  // A name near the limit gives up the end of its stem, cut between two
  // characters, so the copy keeps its mark and extension and still fits; an
  // extension too long to keep is cut as part of the stem.
  if (stem.size() + mark.size() + ext.size() > kNameMax) {
    if (mark.size() + ext.size() >= kNameMax) {
      stem = name;
      ext = {};
    }
    stem = utf8_prefix(stem, kNameMax - mark.size() - ext.size());
  }
  return std::string(stem) + mark + std::string(ext);
}

}  // namespace bm::sync
