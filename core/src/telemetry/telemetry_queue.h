#pragma once

// The instance's queue of telemetry events: the file "telemetry.jsonl" in
// the data directory, one event per line, at most 10,000 lines, the oldest
// giving way to the newest. The service makes one queue when it opens and
// shares it with the commands, the pair workers and the sender.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "error/result.h"
#include "runtime/async_lock.h"
#include "telemetry/telemetry_event.h"

namespace bm::telemetry {

// What the sender needs of a queue. read_lines and rewrite block on file
// work (callers run them on the blocking pool) and are called only while the
// queue lock is held.
class TelemetryLines {
 public:
  virtual ~TelemetryLines() = default;
  // The one lock over the file and its known line count.
  virtual runtime::AsyncMutex& lock() = 0;
  // Forgets the known line count (a send changes the file).
  virtual void forget_line_count() = 0;
  // The queued lines in file order, without line ends; blank lines left
  // out; an unreadable file gives none.
  virtual std::vector<std::string> read_lines() = 0;
  // Replaces the file by these lines, whole or not at all.
  virtual Status rewrite(const std::vector<std::string>& lines) = 0;
};

class TelemetryQueue final : public TelemetryLines {
 public:
  static constexpr uint64_t kMaxLines = 10000;

  // Touches no file; the first recorded event creates it.
  explicit TelemetryQueue(std::filesystem::path path, uint64_t max_lines = kMaxLines)
      : path_(std::move(path)), max_lines_(max_lines) {}

  const std::filesystem::path& path() const { return path_; }
  uint64_t max_lines() const { return max_lines_; }

  runtime::AsyncMutex& lock() override { return lock_; }
  void forget_line_count() override { line_count_.reset(); }
  // The file read as UTF-8 and split at line feeds, a carriage return ending
  // a line dropped, lines of white space left out; a file that is missing,
  // unreadable or not UTF-8 gives none.
  std::vector<std::string> read_lines() override;
  // Through "telemetry.jsonl.part": every line and its line feed, flushed to
  // the disk, renamed over the file. A failure is an input/output error and
  // leaves the file as it was.
  Status rewrite(const std::vector<std::string>& lines) override;

  // The number of queued lines, read under the lock; the known count stays.
  boost::asio::awaitable<uint64_t> pending();

  // Appends one line under the lock the caller holds: while the file has
  // room, one append (a line feed first when the last line lacks its own,
  // so two events never share a line); at the limit the file is rewritten
  // without its oldest lines. Blocking.
  Status append_locked(const std::string& line);

 private:
  std::filesystem::path path_;
  uint64_t max_lines_;
  runtime::AsyncMutex lock_;
  std::optional<uint64_t> line_count_;  // guarded by lock_
};

// Validates the event (its error, nothing written), keeps the first 255
// characters of `name`, and appends its line to the queue under the queue
// lock, on the blocking pool. A file that cannot be written: an input/output
// error, the known count unchanged.
boost::asio::awaitable<Status> record_telemetry_event(TelemetryQueue& queue, TelemetryEvent event);

}  // namespace bm::telemetry
