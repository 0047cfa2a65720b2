#pragma once

// The executor of one plan, shared by the files that carry out its actions:
// execute.cpp runs the plan and dispatches each action; execute_mkdir,
// execute_download, execute_upload, execute_delete, execute_move,
// execute_conflict and execute_kinds each carry out their kind. Only those
// files include this.

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "runtime/runtime.h"
#include "sync/action.h"
#include "sync/engine.h"
#include "sync/local_fs.h"
#include "sync/scan.h"
#include "sync/tree.h"
#include "upload/upload_file.h"

namespace bm::sync {

inline constexpr const char* kSyncTarget = "bm_core::sync";

inline std::string last_component(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

inline std::string parent_of(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// The metadata in `st`, read at `read_ns` (taken just before the stat).
inline std::optional<LocalMeta> meta_of(const std::optional<struct stat>& st, int64_t read_ns) {
  if (!st) return std::nullopt;
  return local_meta(*st, read_ns);
}

inline bool same_as_seen(const struct stat& st, const LocalEntry* seen) {
  return seen != nullptr && !seen->is_dir && !S_ISDIR(st.st_mode) &&
         static_cast<uint64_t>(st.st_size) == seen->size && mtime_ns(st) == seen->mtime_ns &&
         !other_file(seen->identity, identity_of(st));
}

// Moves the item at `rel` aside under a free conflict name; gives the copy's
// relative path. Blocks.
Result<std::string> keep_as_conflict_copy(const LocalFs& fs, std::string_view rel,
                                          std::string_view label);

class Executor {
 public:
  Executor(std::shared_ptr<PairEngine> engine, RemoteTree& tree, const ScanResult& scan,
           const std::vector<SyncEntry>& rows, PassStats& stats);

  // Gives how many actions were taken up.
  boost::asio::awaitable<size_t> run(const std::vector<SyncAction>& plan);

 private:
  template <class F>
  boost::asio::awaitable<std::invoke_result_t<F>> blocking(F f) {
    co_return co_await runtime::spawn_blocking(std::move(f));
  }

  // What the blocking step of an upload found: the state being sent and the
  // file ready to be read. A failure to read the file comes after a failure
  // to name its server folder, so it is kept apart.
  struct OpenedFile {
    LocalMeta meta;
    Result<upload::PreparedFile> file;
  };
  // A file opened in the step that wrote the previous upload's row.
  struct OpenedAhead {
    std::string path;
    Result<OpenedFile> opened;
  };

  // The path of an action that sends a local file as itself, when it is
  // one the pass may open.
  static std::optional<std::string> upload_path_of(const SyncAction& a);

  // The state of the regular file at `path`; blocks.
  Result<LocalMeta> regular_file_meta(const std::string& path) const;
  int64_t now_ns() const { return local_now_ns(&engine_->local_seams()); }

  // Examines, opens and (when small) reads the file at `path`; blocks. It is
  // read through a descriptor opened without following a link anywhere on
  // its way: a folder swapped for a link meanwhile sends nothing from
  // outside the pair.
  Result<OpenedFile> open_for_upload(const std::string& path) const;

  const api::Node* node_at(const std::string& path) const {
    auto it = tree_.find(path);
    return it == tree_.end() ? nullptr : &it->second;
  }
  // Whether the node's content is still the one the row at `path` recorded:
  // by checksum when both have one (a move alone changes a node's etag),
  // else by etag.
  bool same_content_as_row(const std::string& path, const api::Node& node) const;
  const LocalEntry* seen(const std::string& path) const {
    auto it = scan_.entries.find(path);
    return it == scan_.entries.end() ? nullptr : &it->second;
  }
  // Whether an action on `path` or below it failed in this pass.
  bool failed_below(const std::string& path) const;
  Status write_row(const std::string& path, const api::Node& node,
                   const std::optional<LocalMeta>& meta) {
    return engine_->db().upsert(make_sync_entry(path, node, meta));
  }

  // The rows of uploads that finished close together are committed as one
  // transaction: at most kHeldRowsMax of them, and once the first was held
  // for kHeldRowsWindow, at the next upload's end; always before any other
  // action, before a large file goes and when the plan ends. A
  // process killed meanwhile loses only rows: the next pass finds the file
  // on both sides with the same content and records it without a transfer.
  static constexpr size_t kHeldRowsMax = 64;
  static constexpr std::chrono::milliseconds kHeldRowsWindow{250};
  static constexpr uint64_t kHeldRowsLargeFile = 1 << 20;
  struct HeldUpload {
    std::string action;  // the upload's text for a failure
    bool counted = false;
  };
  // Whether the held rows go now, in the blocking step that holds `next`
  // (the next upload's file opened ahead, if any).
  bool commit_due(const std::optional<OpenedAhead>& next) const;
  // Commits the held rows; blocks. The outcome goes to held_committed.
  Status commit_held_blocking() { return engine_->db().upsert_all(held_rows_); }
  // After a commit of the held rows: on a failure every upload whose row
  // was lost is a failed action (but the last one held, when it reports
  // its failure itself).
  void held_committed(const Status& st, bool last_reports_itself);
  boost::asio::awaitable<void> commit_held();

  boost::asio::awaitable<Status> step(const SyncAction& a);

  // execute_mkdir.cpp
  boost::asio::awaitable<Status> mkdir_local(const std::string& path);
  boost::asio::awaitable<Status> mkdir_remote(const std::string& path);
  // execute_download.cpp
  boost::asio::awaitable<Status> download(const std::string& path);
  void take_over_leftover_part(int dir, const std::string& folder, const std::string& name,
                               const std::string& own);
  // execute_upload.cpp
  boost::asio::awaitable<Status> upload(const std::string& path, std::optional<api::Node> existing);
  boost::asio::awaitable<Result<std::optional<std::string>>> skipped_version(const api::Node& base,
                                                                             const api::Node& ours);
  boost::asio::awaitable<Status> keep_version_as_copy(const std::string& path,
                                                      const std::string& node_id,
                                                      const std::string& version_id);
  // execute_delete.cpp
  boost::asio::awaitable<Result<bool>> still_on_server(const std::string& path);
  boost::asio::awaitable<Status> delete_local(const std::string& path);
  boost::asio::awaitable<Result<bool>> holds_files(const std::string& id, const std::string& path);
  boost::asio::awaitable<Status> delete_remote(const std::string& path);
  // execute_move.cpp
  boost::asio::awaitable<Status> move_local(const std::string& from, const std::string& to);
  boost::asio::awaitable<Status> move_remote(const std::string& from, const std::string& to);
  // execute_conflict.cpp
  boost::asio::awaitable<Status> conflict(const std::string& path);
  // execute_kinds.cpp: a file on one side, a folder on the other. The
  // server's item keeps the path: the local one is moved aside as a
  // conflict copy (its rows and those below it go), the server's is made or
  // fetched in its place, and a file moved aside is sent as a new file.
  boost::asio::awaitable<Status> keep_server_kind(const std::string& path);
  // The local item keeps the path: the server's item, still the one the
  // pair recorded, is renamed beside it under a conflict name, and the
  // local one is made or sent in its place.
  boost::asio::awaitable<Status> replace_remote(const std::string& path);

  std::shared_ptr<PairEngine> engine_;
  LocalFs fs_;
  // The running pass's stop, handed to its transfers.
  std::shared_ptr<const runtime::Cancellation> cancel_;
  RemoteTree& tree_;
  const ScanResult& scan_;
  PassStats& stats_;
  std::unordered_map<std::string_view, const SyncEntry*> rows_;
  std::vector<std::string> failed_;
  // The paths the plan deletes on the server.
  std::unordered_set<std::string> remote_deletions_;
  // The path of the plan's next action when it is an upload, and its file
  // when it was opened ahead.
  std::optional<std::string> next_upload_;
  std::optional<OpenedAhead> ahead_;
  // The held rows and, at the same index, their uploads.
  std::vector<SyncEntry> held_rows_;
  std::vector<HeldUpload> held_uploads_;
  std::chrono::steady_clock::time_point held_since_;
  // Per folder, the names ending in ".part" not yet looked at this pass.
  std::unordered_map<std::string, std::vector<std::string>> leftover_parts_;
};

}  // namespace bm::sync
