#pragma once

// A fresh folder for one test, removed with everything in it at the end.

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace bm::test {

class TempDir {
 public:
  // In the system's temporary folder, or under `base` when given. A folder
  // that cannot be made throws, which fails the test that asked for it.
  explicit TempDir(const std::filesystem::path& base = {}) {
    std::filesystem::path root = base.empty() ? std::filesystem::temp_directory_path() : base;
    std::string templ = (root / "bm-test-XXXXXX").string();
    char* made = ::mkdtemp(templ.data());
    if (made == nullptr) throw std::runtime_error("no temporary folder under " + root.string());
    path_ = made;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` inside the folder, as text.
  std::string file(const std::string& name) const { return (path_ / name).string(); }

  // A folder in memory (tmpfs) where flushing to disk costs nothing, for tests
  // of locking and of killed processes, which need no stable storage; the
  // usual temporary folder where there is none.
  static std::filesystem::path memory_base() {
    std::error_code ec;
    return std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "";
  }

 private:
  std::filesystem::path path_;
};

}  // namespace bm::test
