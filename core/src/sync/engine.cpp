/*
 * Holds what a sync pair shares between its passes and the commands that act on it, and turns
 * nodes, stats and scans into database rows. A pass calls begin_pass for its stop token, works
 * with the rules, the tree and record_path, and may leave its tree as the cache. Other threads
 * reach it through small locked setters and atomics: set_ignore invalidates the cache, interrupt
 * cancels the running token, and retire does so for good.
 */
#include "sync/engine.h"

#include <sys/stat.h>

#include <utility>

#include "policy/policy_store.h"
#include "sync/local_fs.h"
#include "sync/reconcile.h"

namespace bm::sync {

std::string join_rel(std::string_view parent, std::string_view name) {
  if (parent.empty()) return std::string(name);
  std::string out;
  out.reserve(parent.size() + 1 + name.size());
  out.append(parent).push_back('/');
  out.append(name);
  return out;
}

// The check is purely by text, component by component: "a//b/./c" and "a..b" pass, while "a/../b"
// is refused although it would end up inside the folder.
Status check_rel_path(std::string_view rel_path) {
  auto outside = [&rel_path] {
    return CoreError::message("путь выходит за пределы папки: " + std::string(rel_path));
  };
  if (!rel_path.empty() && rel_path.front() == '/') return outside();
  size_t start = 0;
  // With `<=` the loop also runs once for an empty path, which yields one empty component and
  // passes. After the last component `start` is size + 1, which ends the loop.
  while (start <= rel_path.size()) {
    size_t end = rel_path.find('/', start);
    if (end == std::string_view::npos) end = rel_path.size();
    std::string_view comp = rel_path.substr(start, end - start);
    start = end + 1;
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") return outside();
    if (comp.find('\0') != std::string_view::npos) return CoreError::message("путь содержит NUL");
  }
  return {};
}

SyncEntry make_sync_entry(std::string_view rel_path, const api::Node& node,
                          const std::optional<LocalMeta>& meta) {
  SyncEntry e;
  e.rel_path = std::string(rel_path);
  e.is_dir = node.is_folder();
  e.node_id = node.id;
  e.etag = node.etag;
  e.version_id = node.version_id;
  e.sha256 = node.sha256;
  if (meta) {
    e.size = meta->size;
    e.local_mtime_ns = meta->mtime_ns;
    e.recorded_ns = meta->read_ns;
    e.identity = meta->identity;
  } else {
    e.size = node.size ? static_cast<int64_t>(*node.size) : 0;
    e.local_mtime_ns = 0;
    // With no local metadata a folder's row still counts as held, but a file's keeps the default
    // of `held`.
    e.held = node.is_folder();
  }
  return e;
}

LocalMeta local_meta(const struct stat& st, int64_t read_ns) {
  LocalMeta m;
  m.size = static_cast<int64_t>(st.st_size);
  m.mtime_ns = stamp_ns(st.st_mtim);
  m.read_ns = read_ns;
  m.identity = identity_of(st);
  return m;
}

bool is_racy(const SyncEntry& row, int64_t time_step_ns) {
  if (row.is_dir || row.recorded_ns == 0) return false;
  // With a step of 10, a file modified at 1000 and recorded at 1005 is racy (5 <= 10), while one
  // recorded at 1020 is not. A modification time later than the recording gives a negative
  // difference and so is racy too.
  return row.recorded_ns - row.local_mtime_ns <= time_step_ns;
}

bool needs_content_check(const SyncEntry& row, const FileIdentity& now, int64_t time_step_ns) {
  if (row.is_dir) return false;
  return is_racy(row, time_step_ns) || other_file(row.identity, now);
}

PairEngine::PairEngine(std::shared_ptr<client::ApiClient> client,
                       std::shared_ptr<PolicyStore> policy, PairConfig config, SyncDb db,
                       std::string device_label)
    : config_(std::move(config)),
      db_(std::move(db)),
      device_label_(std::move(device_label)),
      client_(std::move(client)),
      policy_(std::move(policy)) {}

Result<std::shared_ptr<PairEngine>> PairEngine::open(std::shared_ptr<client::ApiClient> client,
                                                     std::shared_ptr<PolicyStore> policy,
                                                     PairConfig config,
                                                     const std::filesystem::path& sync_folder,
                                                     std::string device_label) {
  auto db = SyncDb::open(sync_folder / (config.id + ".sqlite"));
  if (!db) return std::move(db).error();
  // The rules and the database path are taken from `config` before it is moved into the engine
  // below.
  auto rules = std::make_shared<const IgnoreSet>(build_ignore_set(config.ignore));
  std::shared_ptr<PairEngine> engine(new PairEngine(std::move(client), std::move(policy),
                                                    std::move(config), std::move(db).value(),
                                                    std::move(device_label)));
  engine->ignore_ = std::move(rules);
  engine->status_.paused_reason = engine->config_.paused_reason;
  // The flag lives in memory, so a stored mass-delete reason sets it again here. Without this,
  // confirm_resume after a restart would clear the pause but grant no permission, and the next
  // pass could stop for the same reason.
  if (engine->config_.paused_reason && is_mass_delete_text(*engine->config_.paused_reason)) {
    engine->mass_delete_stop_.store(true);
  }
  engine->status_.files_tracked = engine->db_.count();
  return engine;
}

Result<std::filesystem::path> PairEngine::local_path(std::string_view rel_path) const {
  if (auto st = check_rel_path(rel_path); !st) return std::move(st).error();
  return local_root() / std::filesystem::path(std::string(rel_path));
}

Result<std::string> PairEngine::remote_folder(std::string_view rel_path,
                                              const RemoteTree& tree) const {
  size_t slash = rel_path.rfind('/');
  // For "a/b/c" the tree is asked for "a/b"; for "c" there is no parent to look up and the pair's
  // root is used.
  if (slash == std::string_view::npos || slash == 0) return config_.remote_root_id;
  std::string parent(rel_path.substr(0, slash));
  auto it = tree.find(parent);
  if (it == tree.end()) return CoreError::message("на сервере нет папки " + parent);
  return it->second.id;
}

Status PairEngine::record_path(std::string_view rel_path, const RemoteTree& tree,
                               const LocalTree& scan, int64_t scanned_ns) {
  auto node = tree.find(std::string(rel_path));
  if (node == tree.end()) return db_.delete_subtree(rel_path);
  auto local = local_path(rel_path);
  if (!local) return std::move(local).error();
  std::optional<LocalMeta> meta;
  struct stat st {};
  // The clock is read before the stat. A write that slips in between then has a time at or after
  // `read_ns`, which makes the row racy and has its content compared; a later reading could hide
  // that write.
  int64_t read_ns = local_now_ns(&seams_);
  if (::stat(local->c_str(), &st) == 0) meta = local_meta(st, read_ns);
  SyncEntry entry = make_sync_entry(rel_path, node->second, meta);
  // The scan's values win over the fresh stat because the plan was made from them. If the file
  // changed after the scan, the row keeps the old size and time, so the next scan still sees a
  // difference.
  if (auto s = scan.find(std::string(rel_path)); s != scan.end()) {
    entry.size = static_cast<int64_t>(s->second.size);
    entry.local_mtime_ns = s->second.mtime_ns;
    entry.recorded_ns = scanned_ns;
    entry.identity = s->second.identity;
    entry.held = true;
  }
  return db_.upsert(entry);
}

SyncDirection PairEngine::effective_direction() const {
  // Without a policy store the configured direction applies unchanged.
  if (policy_ && !policy_->write_allowed()) return SyncDirection::DownloadOnly;
  return config_.direction;
}

PairStatus PairEngine::snapshot() const {
  std::lock_guard lock(status_mutex_);
  return status_;
}

void PairEngine::confirm_resume() {
  {
    std::lock_guard lock(status_mutex_);
    status_.paused_reason.reset();
  }
  // The exchange lets one caller turn a stop into a permission. A second call finds the flag
  // already false and leaves `confirm_` as it is.
  if (mass_delete_stop_.exchange(false)) confirm_.store(true);
}

bool PairEngine::is_ignored(std::string_view rel_path) const {
  std::shared_lock lock(ignore_mutex_);
  return is_ignored_path(*ignore_, rel_path);
}

std::shared_ptr<const IgnoreSet> PairEngine::ignore_rules() const {
  std::shared_lock lock(ignore_mutex_);
  return ignore_;
}

void PairEngine::set_ignore(const std::vector<std::string>& masks) {
  // The masks are compiled before the lock is taken, so readers wait only for a pointer swap.
  // Those that already hold the old set keep it alive through their shared pointer.
  auto rules = std::make_shared<const IgnoreSet>(build_ignore_set(masks));
  {
    std::unique_lock lock(ignore_mutex_);
    ignore_ = std::move(rules);
  }
  std::lock_guard lock(cache_mutex_);
  // The count goes up after the new rules are in place. A pass that reads the count first and the
  // rules second therefore cannot pair the new count with the old rules, which would let a wrongly
  // filtered tree into the cache.
  ++ignore_generation_;
  cached_.reset();
}

std::optional<RemoteTree> PairEngine::cached_tree() const {
  std::lock_guard lock(cache_mutex_);
  return cached_;
}

void PairEngine::set_cached_tree_if(RemoteTree tree, uint64_t generation) {
  std::lock_guard lock(cache_mutex_);
  // The comparison runs under the same lock as the increment and reset in set_ignore, so the rules
  // cannot change between this check and the store.
  if (ignore_generation_.load() == generation) cached_ = std::move(tree);
}

std::optional<RemoteTree> PairEngine::take_cached_tree() {
  std::lock_guard lock(cache_mutex_);
  return std::exchange(cached_, std::nullopt);
}

void PairEngine::set_cached_tree(std::optional<RemoteTree> tree) {
  std::lock_guard lock(cache_mutex_);
  cached_ = std::move(tree);
}

void PairEngine::retire() {
  // The flag must be set before the interrupt. begin_pass publishes its token first and reads the
  // flag second, so either interrupt finds the new token or begin_pass sees the flag; in the
  // reverse order a pass could slip through uncancelled.
  retired_.store(true);
  interrupt();
}

std::shared_ptr<const runtime::Cancellation> PairEngine::begin_pass() {
  auto fresh = std::make_shared<runtime::Cancellation>();
  {
    std::lock_guard g(pass_mutex_);
    pass_ = fresh;
  }
  // A retire that came before the swap still stops this pass.
  if (retired()) fresh->cancel();
  return fresh;
}

std::shared_ptr<const runtime::Cancellation> PairEngine::pass_cancellation() const {
  std::lock_guard g(pass_mutex_);
  return pass_;
}

void PairEngine::interrupt() {
  std::shared_ptr<runtime::Cancellation> running;
  {
    std::lock_guard g(pass_mutex_);
    // The copied pointer keeps the token alive if begin_pass replaces it, and lets cancel run
    // without the mutex held, so code woken by it can call pass_cancellation without a deadlock.
    // It is null before the first pass.
    running = pass_;
  }
  if (running) running->cancel();
}

}  // namespace bm::sync
