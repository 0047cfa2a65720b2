#pragma once

// The lock that lets one process at a time run a pass of a pair: an
// exclusive advisory lock (flock) on "{id}.lock" beside the pair's database.
// Two processes on one data folder (the app and its background pass, or two
// starts of the app) otherwise write the same files at once.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "error/result.h"

namespace bm::sync {

// Held while the object lives; closing the file releases the lock.
class PairFileLock {
 public:
  PairFileLock() = default;
  explicit PairFileLock(int fd) : fd_(fd) {}
  PairFileLock(PairFileLock&& o) noexcept;
  PairFileLock& operator=(PairFileLock&& o) noexcept;
  PairFileLock(const PairFileLock&) = delete;
  PairFileLock& operator=(const PairFileLock&) = delete;
  ~PairFileLock();

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// The lock file of the pair whose database is `database`.
std::filesystem::path pair_lock_path(const std::filesystem::path& database);

// Takes the lock without waiting: none (and no error) when another process
// holds it. Creates the file (0600) when missing. Blocking (briefly).
Result<std::optional<PairFileLock>> try_lock_pair(const std::filesystem::path& lock_file);

// Takes the lock, trying again every `poll` while another process holds it
// and `go_on` says so; none when `go_on` said stop first. Never blocks a
// worker: the tries run on the blocking pool.
boost::asio::awaitable<Result<std::optional<PairFileLock>>> lock_pair(
    std::filesystem::path lock_file, std::function<bool()> go_on,
    std::chrono::milliseconds poll = std::chrono::milliseconds(100));

}  // namespace bm::sync
