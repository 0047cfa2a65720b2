#pragma once

// The file watcher of a pair's local folder, on inotify: one watch per
// folder of the tree, folders that appear are watched as they appear, and
// a lost event queue (IN_Q_OVERFLOW) counts as a change. The watcher runs
// its own thread, which sleeps in poll() while nothing happens; after a
// burst of events it waits for the folder to be quiet for the quiet time
// and then gives one notice. What changed is not reported: the pass that a
// notice starts scans the folder anyway.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

#include "error/result.h"

namespace bm::sync {

class FolderWatcher {
 public:
  // Called on the watcher's thread, once per quiet burst; must not block.
  using Notice = std::function<void()>;

  // Watches `root` and every folder below it (symbolic links are not
  // followed) and starts the thread. Fails with an input/output error
  // naming the path when inotify cannot be had (EMFILE), the root cannot be
  // watched (missing, not a folder) or the kernel's watch limit is reached
  // (ENOSPC); a subfolder that vanishes or cannot be read meanwhile is
  // skipped.
  static Result<std::unique_ptr<FolderWatcher>> start(const std::filesystem::path& root,
                                                      std::chrono::milliseconds quiet,
                                                      Notice notice);

  // Stops the thread and closes the watches; no notice comes after it.
  ~FolderWatcher();
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Folders watched right now (the thread's own count, read atomically).
  size_t watched() const { return watched_.load(); }

 private:
  FolderWatcher(std::filesystem::path root, std::chrono::milliseconds quiet, Notice notice);
  // Watches `dir` and the folders below it; an error only for `dir` itself
  // when `must` is set, or for the watch limit.
  Status watch_tree(const std::filesystem::path& dir, bool must);
  // One watch; 0 or the system's error.
  int add_watch(const std::filesystem::path& dir);
  // Reads the events waiting; true when any counts as a change.
  bool drain_events();
  void run();

  std::filesystem::path root_;
  std::chrono::milliseconds quiet_;
  Notice notice_;
  int inotify_ = -1;
  int wake_ = -1;                                           // eventfd that ends the thread
  std::unordered_map<int, std::filesystem::path> folders_;  // watch -> folder; the thread's
  std::atomic<size_t> watched_{0};
  bool limit_logged_ = false;
  std::thread thread_;
};

}  // namespace bm::sync
