#pragma once

// What the cache tests look at in their own process: a limit on the size of
// the files it writes, and its threads.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace bm::test {

// While it lives, no file of this process grows past `bytes`: a write
// beyond fails with EFBIG (the signal that would come with it is ignored).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    handler_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = old_;
    lim.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, handler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit old_ {};
  void (*handler_)(int) = nullptr;
};

inline size_t entries_of(const std::filesystem::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& item : std::filesystem::directory_iterator(dir)) ++n;
  return n;
}

// The threads of this process once those just joined are gone: a joined
// thread can still be listed for a moment after it has ended.
inline size_t threads_settled_at(size_t expected) {
  size_t n = entries_of("/proc/self/task");
  for (int i = 0; i < 200 && n > expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    n = entries_of("/proc/self/task");
  }
  return n;
}

// The ids of this process's threads.
inline std::set<std::string> thread_ids() {
  std::set<std::string> ids;
  for (const auto& item : std::filesystem::directory_iterator("/proc/self/task")) {
    ids.insert(item.path().filename().string());
  }
  return ids;
}

}  // namespace bm::test
