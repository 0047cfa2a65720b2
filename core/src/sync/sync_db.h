#pragma once

// The state database of one sync pair: one row per path that both sides last
// agreed on (which server node it was, and what the local copy looked like
// then), and a small key-value table of the pair's own facts. The sync pass
// compares the server and the local tree with these rows to tell which side
// changed since.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "error/result.h"
#include "sync/file_stamp.h"

namespace bm::sync {

// One row of `entries`, its fields in the column order.
struct SyncEntry {
  std::string rel_path;  // components joined by "/", no leading "/"
  bool is_dir = false;
  std::string node_id;
  std::string etag;
  std::optional<std::string> version_id;
  int64_t size = 0;            // local size when written with local metadata, else the node's
  int64_t local_mtime_ns = 0;  // 0 when written without local metadata; negative before 1970
  std::optional<std::string> sha256;
  // False for a file row the pair recorded from the server without ever
  // holding a local copy (an upload-only pair records new server files so):
  // its absence locally is no deletion. Never read from the time, which is
  // 0 for a file of 1970.
  bool held = true;
  // When the local metadata of the row was read, in nanoseconds since the
  // epoch; 0 when not known (written without local metadata, or by an older
  // build).
  int64_t recorded_ns = 0;
  // Which file the local metadata was read from; unknown for a row written
  // without it, or by an older build (such a row is judged by size and time
  // alone, as then).
  FileIdentity identity;

  bool operator==(const SyncEntry&) const = default;
};

// How hard a commit presses its pages to the disk. Full is SQLite's default;
// Normal (per connection, never stored in the file) still keeps every commit
// through a killed process in WAL mode and loses at most the last commits on
// a power cut.
enum class Durability { Full, Normal };

// The handle of one pair's database. Every operation holds the connection's
// mutex from start to end, so operations never interleave; the calls block
// the calling thread for the length of the SQLite work. Errors are message
// errors "база синхронизации: {}" with SQLite's text.
class SyncDb {
 public:
  // Creates the parent folder when missing (an input/output error when it
  // cannot), opens the file read-write (created when absent) in WAL mode with
  // a busy timeout of 5000 ms and creates the schema where it is missing; an
  // existing file keeps its rows.
  static Result<SyncDb> open(const std::filesystem::path& file,
                             Durability durability = Durability::Normal);

  SyncDb(SyncDb&&) noexcept;
  SyncDb& operator=(SyncDb&&) = delete;
  SyncDb(const SyncDb&) = delete;
  SyncDb& operator=(const SyncDb&) = delete;
  ~SyncDb();

  const std::filesystem::path& path() const { return path_; }

  // Every row, ordered by the bytes of `rel_path`; the first failure returns
  // the error and no rows.
  Result<std::vector<SyncEntry>> load_entries();
  // Inserts the row or replaces every other column of the row at its path.
  Status upsert(const SyncEntry& entry);
  // The same for many rows in one transaction: all are written or none.
  Status upsert_all(std::span<const SyncEntry> entries);
  // Deletes the row at `rel_path` and every row below it ("rel_path/..."),
  // compared byte for byte: "a" leaves "ab", "a_b" leaves "axb", "a" leaves
  // "A". No row is no error.
  Status delete_subtree(std::string_view rel_path);
  // Moves the row at `from` and every row below it under `to`, other columns
  // unchanged, in one transaction: a failure (a row already at a target path)
  // leaves every row where it was. No row at `from` itself is no error.
  Status rename_subtree(std::string_view from, std::string_view to);
  // The number of rows; 0 when the query fails.
  uint64_t count();
  // True when SQLite reports the file sound; false on any problem or failure.
  bool integrity_check();

  // The value stored under `key` in `state`, or none (also on failure).
  std::optional<std::string> state(std::string_view key);
  Status set_state(std::string_view key, std::string_view value);
  Status clear_state(std::string_view key);

 private:
  struct Statements;
  SyncDb(std::filesystem::path path, sqlite::Database db);
  Status prepare_statements();
  Status upsert_locked(const SyncEntry& entry);

  std::filesystem::path path_;
  std::unique_ptr<std::mutex> mutex_;
  std::unique_ptr<sqlite::Database> db_;
  std::unique_ptr<Statements> st_;
};

// One row of the load query as a SyncEntry: the columns by position, each of
// the storage class its column holds (text, integer, text or NULL for the two
// optional texts); another class is an error for the row.
Result<SyncEntry> read_sync_row(const sqlite::Statement& row);

}  // namespace bm::sync
