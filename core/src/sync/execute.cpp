/*
 * Carries out a sorted plan one action at a time against the local folder, the server and the
 * pair's database. Executor::run checks for a stop before each action, writes held upload rows
 * where a later action needs them, and passes the action to step, which picks the method for its
 * kind. A failed action is recorded in the stats and in a list of failed paths, and the run goes
 * on. The executor borrows the tree, scan, rows and stats of the pass, so they must outlive it.
 */
#include "sync/execute.h"

#include <openssl/sha.h>

#include "encoding/hex.h"
#include "log/log.h"
#include "sync/conflict_copy.h"
#include "sync/executor.h"

namespace bm::sync {

namespace asio = boost::asio;
using K = SyncAction::Kind;

// The same pair, path, size and times give the same key, and a change in one of them gives
// another. Pair "p1", path "a.txt", size 12 and time 500 hash the text "p1:a.txt:12:500"; a ctime
// of 700 appends ":700". The first 16 digest bytes become 32 hex digits.
std::string client_upload_key(std::string_view pair_id, std::string_view rel_path, uint64_t size,
                              int64_t mtime_ns, std::optional<int64_t> ctime_ns) {
  std::string text = std::string(pair_id) + ":" + std::string(rel_path) + ":" +
                     std::to_string(size) + ":" + std::to_string(mtime_ns);
  if (ctime_ns) text += ":" + std::to_string(*ctime_ns);
  uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const uint8_t*>(text.data()), text.size(), digest);
  return hex_lower(std::span<const uint8_t>(digest, 16));
}

Result<std::string> keep_as_conflict_copy(const LocalFs& fs, std::string_view rel,
                                          std::string_view label) {
  auto at = fs.parent_of(rel, false);
  if (!at) return std::move(at).error();
  auto copy = keep_as_conflict_copy_in(at->dir.get(), at->name, rel, label);
  if (!copy) return std::move(copy).error();
  // The rename yields a bare name, so the folder is put back in front: a copy of "docs/a.txt"
  // comes back as "docs/" plus its new name.
  return join_rel(parent_of(rel), *copy);
}

// The stop token is fetched here once, so the executor must be built after begin_pass; built
// earlier, it would watch the token of the previous pass.
Executor::Executor(std::shared_ptr<PairEngine> engine, RemoteTree& tree, const ScanResult& scan,
                   const std::vector<SyncEntry>& rows, PassStats& stats)
    : engine_(std::move(engine)),
      fs_(engine_->local_root(), &engine_->local_seams()),
      cancel_(engine_->pass_cancellation()),
      tree_(tree),
      scan_(scan),
      stats_(stats) {
  // The map holds the addresses of the rows, so the vector must not change or go away while the
  // executor is in use.
  for (const auto& r : rows) rows_.emplace(r.rel_path, &r);
}

asio::awaitable<size_t> Executor::run(const std::vector<SyncAction>& plan) {
  // The paths to delete on the server are gathered up front, so the set is complete before the
  // first action runs, although deletions come late in the plan.
  for (const auto& a : plan) {
    if (a.kind == K::DeleteRemote) remote_deletions_.insert(a.path);
  }
  size_t taken = 0;
  for (size_t i = 0; i < plan.size(); ++i) {
    const SyncAction& action = plan[i];
    // A pair let go meanwhile (stopped, removed, a remote wipe) changes
    // nothing more: the pass ends at its next action.
    if (engine_->retired()) {
      stats_.stopped = "синхронизация пары остановлена";
      break;
    }
    // A pause ends the pass here, its transfer in flight already ended.
    if (cancel_ && cancel_->cancelled()) {
      stats_.stopped = "синхронизация пары приостановлена";
      break;
    }
    // A file opened ahead serves only the action it was opened for.
    if (ahead_ && ahead_->path != action.path) ahead_.reset();
    // Any other action sees the rows of the uploads before it.
    if (action.kind != K::Upload && action.kind != K::UploadNewVersion) co_await commit_held();
    next_upload_ = i + 1 < plan.size() ? upload_path_of(plan[i + 1]) : std::nullopt;
    Status st = co_await step(action);
    if (!st) {
      std::string text = action.debug() + ": " + st.error().user_message();
      log::warn(kSyncTarget, text, {{"pair", engine_->config().id}});
      stats_.errors.push_back(std::move(text));
      // Both ends of a failed move are noted, so failed_below answers true for the old path as
      // well as the new one.
      failed_.push_back(action.path);
      if (!action.to.empty()) failed_.push_back(action.to);
    }
    // Failed work counts as done too, so the progress shown does not stall on an error.
    if (action.is_work()) engine_->update_status([](PairStatus& s) { ++s.work_done; });
    ++taken;
  }
  // This is reached after a stop as well, so uploads that finished before the break still get
  // their rows.
  co_await commit_held();
  co_return taken;
}

// The path of an action that sends a local file as itself, when it is
// one the pass may open.
std::optional<std::string> Executor::upload_path_of(const SyncAction& a) {
  if (a.kind != K::Upload && a.kind != K::UploadNewVersion) return std::nullopt;
  // A refused path merely rules out opening the file ahead. The error itself is reported by step
  // when the action's turn comes.
  if (!check_rel_path(a.path)) return std::nullopt;
  return a.path;
}

// Whether the node's content is still the one the row at `path` recorded:
// by checksum when both have one (a move alone changes a node's etag),
// else by etag.
bool Executor::same_content_as_row(const std::string& path, const api::Node& node) const {
  auto it = rows_.find(path);
  if (it == rows_.end()) return false;
  const SyncEntry& row = *it->second;
  // A folder on either side counts as unchanged, because there is no content to compare.
  if (row.is_dir || node.is_folder()) return true;
  if (row.sha256 && node.sha256) return *row.sha256 == *node.sha256;
  return row.etag == node.etag;
}

// The slash test keeps siblings apart: for "a", a failure at "a" or "a/b" counts, but one at "ab"
// does not. The length test comes first so that the index stays inside the string.
bool Executor::failed_below(const std::string& path) const {
  for (const auto& f : failed_) {
    if (f == path || (f.size() > path.size() && f.starts_with(path) && f[path.size()] == '/')) {
      return true;
    }
  }
  return false;
}

asio::awaitable<Status> Executor::step(const SyncAction& a) {
  if (auto st = check_rel_path(a.path); !st) co_return st;
  if (!a.to.empty()) {
    if (auto st = check_rel_path(a.to); !st) co_return st;
  }
  switch (a.kind) {
    case K::MkdirLocal:
      co_return co_await mkdir_local(a.path);
    case K::MkdirRemote:
      co_return co_await mkdir_remote(a.path);
    case K::Download:
      co_return co_await download(a.path);
    case K::Upload:
      co_return co_await upload(a.path, std::nullopt);
    case K::UploadNewVersion: {
      // The node is copied, so the upload does not hold a pointer into the tree across its awaits.
      // If the tree has no node at the path, the call is the same as for a plain Upload.
      std::optional<api::Node> node;
      if (const auto* n = node_at(a.path)) node = *n;
      co_return co_await upload(a.path, std::move(node));
    }
    case K::DeleteLocal:
      co_return co_await delete_local(a.path);
    case K::DeleteRemote:
      co_return co_await delete_remote(a.path);
    case K::MoveLocal:
      co_return co_await move_local(a.path, a.to);
    case K::MoveRemote:
      co_return co_await move_remote(a.path, a.to);
    case K::Conflict:
      co_return co_await conflict(a.path);
    case K::ReplaceRemote:
      co_return co_await replace_remote(a.path);
    case K::AcceptSnapshot: {
      // The work borrows the executor and the action by reference, so both must stay alive until
      // the blocking call is over.
      auto work = [this, &a] {
        return engine_->record_path(a.path, tree_, scan_.entries, scan_.scanned_ns);
      };
      co_return co_await blocking(std::move(work));
    }
    case K::Forget: {
      auto work = [this, &a] { return engine_->db().delete_subtree(a.path); };
      co_return co_await blocking(std::move(work));
    }
  }
  co_return Status{};
}

// The parameters taken by reference are not copied into the coroutine, so the caller must keep
// them alive until the returned awaitable has finished.
asio::awaitable<size_t> execute_plan(std::shared_ptr<PairEngine> engine,
                                     const std::vector<SyncAction>& plan, RemoteTree& tree,
                                     const ScanResult& scan, const std::vector<SyncEntry>& rows,
                                     PassStats& stats) {
  Executor executor(std::move(engine), tree, scan, rows, stats);
  co_return co_await executor.run(plan);
}

}  // namespace bm::sync
