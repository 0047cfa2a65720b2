#pragma once

// A real temporary folder tree for the sync tests, with helpers to lay out
// files, folders and links by relative path.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace bm::test {

class SyncTree {
 public:
  SyncTree() {
    std::string templ = (std::filesystem::temp_directory_path() / "bmsync-XXXXXX").string();
    if (::mkdtemp(templ.data()) != nullptr) root_ = templ;
  }
  ~SyncTree() {
    // Folders made unreadable by a test get their bits back first.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(
             root_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
    }
    std::filesystem::remove_all(root_, ec);
  }
  SyncTree(const SyncTree&) = delete;
  SyncTree& operator=(const SyncTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path at(const std::string& rel) const { return root_ / rel; }

  // Writes the file (parents made as needed).
  void write(const std::string& rel, const std::string& content) const {
    auto p = at(rel);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << content;
  }
  void mkdir(const std::string& rel) const { std::filesystem::create_directories(at(rel)); }
  void link(const std::string& target, const std::string& rel) const {
    std::filesystem::create_directories(at(rel).parent_path());
    std::filesystem::create_symlink(target, at(rel));
  }
  std::string read(const std::string& rel) const {
    std::ifstream in(at(rel), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool exists(const std::string& rel) const {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(at(rel), ec));
  }
  // Sets the modification time in whole seconds (negative: before 1970).
  void set_mtime(const std::string& rel, int64_t secs, long nanos = 0) const {
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(secs), nanos}};
    ::utimensat(AT_FDCWD, at(rel).c_str(), times, AT_SYMLINK_NOFOLLOW);
  }

 private:
  std::filesystem::path root_;
};

}  // namespace bm::test
