#pragma once

// The live state of one sync pair while the instance runs: its configuration,
// its state database, its ignore rules, the status the app is shown, the last
// server tree a pass listed, the lock that lets one pass run at a time and
// the one-shot permission to exceed the mass-delete threshold.
//
// Shared (std::shared_ptr) by the pair's worker, the pair commands and the
// status and self-check commands; it lives until the last holder lets go.
//
// Locks: the ignore, status and cache locks are short-held blocking locks,
// taken only to copy or replace a value, never across an await and never two
// at once. The run lock is an async lock a pass holds across all its awaits.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.h"
#include "json/time.h"
#include "runtime/async_lock.h"
#include "runtime/cancellation.h"
#include "settings/storage_config.h"
#include "sync/ignore.h"
#include "sync/local_seams.h"
#include "sync/sync_db.h"
#include "sync/tree.h"

namespace bm {
class PolicyStore;
namespace client {
class ApiClient;
}
}  // namespace bm

namespace bm::sync {

// What the app is shown about a pair. The totals restart with every engine.
struct PairStatus {
  std::vector<std::string> skipped;          // of the last pass that finished
  std::optional<std::string> last_error;     // its first error text
  std::optional<std::string> paused_reason;  // every pass stops at once while set
  uint64_t files_tracked = 0;                // rows after the last pass
  uint64_t uploaded_total = 0;
  uint64_t downloaded_total = 0;
  uint64_t conflicts_total = 0;
  uint64_t cycles = 0;      // passes that reached their end
  uint64_t work_total = 0;  // counted actions of the running pass, 0 when none runs
  uint64_t work_done = 0;
  std::optional<Timestamp> last_cycle_at;

  bool operator==(const PairStatus&) const = default;
};

// Metadata of a local item for a row: its size and modification time, when
// they were read (0: not known) and which file they were read from.
struct LocalMeta {
  int64_t size = 0;
  int64_t mtime_ns = 0;
  int64_t read_ns = 0;
  FileIdentity identity;
};

// The metadata in `st`, read at `read_ns`.
LocalMeta local_meta(const struct stat& st, int64_t read_ns);

// Whether the row's local time is too close to the moment it was recorded
// to tell a later write in the same step of the file system's clock from
// none (git's racy index entries): such a row is compared by content. A row
// whose moment is not known (an older build's) is taken as it is.
bool is_racy(const SyncEntry& row, int64_t time_step_ns);

// Whether a local file of the row's size and time must still be compared
// by content before it counts as the one recorded: the row is racy, or the
// name now leads to another file (or the file changed in place since).
bool needs_content_check(const SyncEntry& row, const FileIdentity& now, int64_t time_step_ns);

// Refuses a relative path that leaves the pair: a component ".." or a root
// ("путь выходит за пределы папки: {}", the whole path) or a NUL character
// ("путь содержит NUL"). "." components are skipped; the empty path passes.
Status check_rel_path(std::string_view rel_path);

// A row from a node and, when given, the local item's metadata; without it,
// the node's size (or 0) and local time 0.
SyncEntry make_sync_entry(std::string_view rel_path, const api::Node& node,
                          const std::optional<LocalMeta>& meta);

class PairEngine {
 public:
  // Opens the database "{id}.sqlite" in `sync_folder` (its error is returned
  // and nothing else is made), compiles the pair's masks and takes the
  // opening status: the stored pause reason and the database's row count.
  static Result<std::shared_ptr<PairEngine>> open(std::shared_ptr<client::ApiClient> client,
                                                  std::shared_ptr<PolicyStore> policy,
                                                  PairConfig config,
                                                  const std::filesystem::path& sync_folder,
                                                  std::string device_label);

  PairEngine(const PairEngine&) = delete;
  PairEngine& operator=(const PairEngine&) = delete;

  const PairConfig& config() const { return config_; }
  SyncDb& db() { return db_; }
  const std::string& device_label() const { return device_label_; }
  // May be null in tests that never reach the server.
  const std::shared_ptr<client::ApiClient>& client() const { return client_; }
  const std::shared_ptr<PolicyStore>& policy() const { return policy_; }
  std::filesystem::path local_root() const { return config_.local_path; }
  // What the pair asks of its local file system through a seam. Set before
  // the first pass (tests steer a stat, the time step, the name probe);
  // never changed while a pass runs.
  const LocalSeams& local_seams() const { return seams_; }
  void set_local_seams(LocalSeams seams) { seams_ = std::move(seams); }

  // The local root joined with the path, or the refusal of check_rel_path.
  Result<std::filesystem::path> local_path(std::string_view rel_path) const;
  // The server folder an item at the path goes into: the pair's root for a
  // top-level path, else the tree's node at the parent ("на сервере нет
  // папки {}" when the tree lacks it).
  Result<std::string> remote_folder(std::string_view rel_path, const RemoteTree& tree) const;
  // Writes the agreed state of one path: without a tree entry its rows (and
  // those below) go; otherwise its row from the node, the local metadata
  // (links followed; none when unreadable) and, over that, the scan's size
  // and time when the scan holds the path, recorded as read at `scanned_ns`
  // (when the scan began).
  Status record_path(std::string_view rel_path, const RemoteTree& tree, const LocalTree& scan,
                     int64_t scanned_ns = 0);
  // The configured direction, or download_only while the organisation
  // forbids writes.
  SyncDirection effective_direction() const;

  PairStatus snapshot() const;
  // Clears the pause reason. When the pair was stopped by the mass-delete
  // stop (this run, or a stored reason of that stop), also grants the next
  // pass one run beyond the mass-delete threshold (granting twice still gives
  // one); a pause for any other reason grants nothing, so resuming it cannot
  // let a mass deletion through unasked.
  void confirm_resume();
  // Marks the pause as the mass-delete stop (the pass does, with the reason).
  void mark_mass_delete_stop() { mass_delete_stop_.store(true); }
  // Takes the one-shot permission: true when it was granted.
  bool take_confirm() { return confirm_.exchange(false); }
  // Hands a taken permission back, for a pass that did not carry out its
  // plan.
  void give_back_confirm() { confirm_.store(true); }
  // Changes the status under its lock.
  template <class F>
  void update_status(F&& f) {
    std::lock_guard lock(status_mutex_);
    f(status_);
  }

  bool is_ignored(std::string_view rel_path) const;
  // The current rule set, for a caller that asks many questions at once.
  std::shared_ptr<const IgnoreSet> ignore_rules() const;
  // Installs new rules (masks already checked) and drops the cached tree, so
  // the next pass lists the server again.
  void set_ignore(const std::vector<std::string>& masks);

  std::optional<RemoteTree> cached_tree() const;
  // The cached tree moved out; none is left behind.
  std::optional<RemoteTree> take_cached_tree();
  void set_cached_tree(std::optional<RemoteTree> tree);
  // Counts the changes of the rules: a pass that saw another count when it
  // began does not leave its tree (filtered by the old rules) as the cache.
  uint64_t ignore_generation() const { return ignore_generation_.load(); }
  void set_cached_tree_if(RemoteTree tree, uint64_t generation);

  runtime::AsyncMutex& run_lock() { return run_lock_; }
  // Marks the engine as let go by its pair (stopped, removed, moved): a pass
  // that takes the run lock afterwards changes nothing, and the running one
  // is interrupted. For good.
  void retire();
  bool retired() const { return retired_.load(); }

  // The stop of the pass that holds the run lock: begin_pass (called by the
  // pass once it holds the lock) makes a fresh one, already cancelled for a
  // retired engine. interrupt() cancels it: the pass's transfer in flight
  // ends at once (a download keeps its ".part", an upload its session on
  // the server) and the pass stops before its next action. A pass that
  // begins afterwards runs normally.
  std::shared_ptr<const runtime::Cancellation> begin_pass();
  std::shared_ptr<const runtime::Cancellation> pass_cancellation() const;
  void interrupt();

 private:
  PairEngine(std::shared_ptr<client::ApiClient> client, std::shared_ptr<PolicyStore> policy,
             PairConfig config, SyncDb db, std::string device_label);

  PairConfig config_;
  SyncDb db_;
  std::string device_label_;
  std::shared_ptr<client::ApiClient> client_;
  std::shared_ptr<PolicyStore> policy_;
  LocalSeams seams_;

  mutable std::shared_mutex ignore_mutex_;
  std::shared_ptr<const IgnoreSet> ignore_;

  mutable std::mutex status_mutex_;
  PairStatus status_;

  mutable std::mutex cache_mutex_;
  std::optional<RemoteTree> cached_;

  runtime::AsyncMutex run_lock_;
  mutable std::mutex pass_mutex_;
  std::shared_ptr<runtime::Cancellation> pass_;  // guarded by pass_mutex_
  std::atomic<bool> confirm_{false};
  std::atomic<bool> retired_{false};
  std::atomic<bool> mass_delete_stop_{false};
  std::atomic<uint64_t> ignore_generation_{0};
};

}  // namespace bm::sync
