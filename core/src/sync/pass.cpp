#include "sync/pass.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>

#include "client/api_client.h"
#include "client/ops/nodes.h"
#include "log/log.h"
#include "policy/policy_store.h"
#include "runtime/runtime.h"
#include "sync/execute.h"
#include "sync/leftovers.h"
#include "sync/local_fs.h"
#include "sync/name_rules.h"
#include "sync/pair_lock.h"
#include "sync/reconcile.h"
#include "sync/root_identity.h"

namespace bm::sync {

namespace asio = boost::asio;
using runtime::spawn_blocking;

namespace {

constexpr const char* kTarget = "bm_core::sync";

bool unsafe_name(std::string_view name) {
  return name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
         name.find('\0') != std::string_view::npos;
}

// The early stops that change nothing; none when the pass may go on.
std::optional<std::string> gate(const PairEngine& engine) {
  const auto& root = engine.config().local_path;
  struct stat st {};
  if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return "Папка " + root + " не найдена: синхронизация ждёт, ничего не удаляется";
  }
  if (auto reason = engine.snapshot().paused_reason) return reason;
  const auto& policy = engine.policy();
  if (policy && !policy->sync_allowed()) {
    return "Политика организации запрещает синхронизацию на этом устройстве";
  }
  if (policy && !policy->offline_allowed()) {
    return "Политика организации запрещает хранить файлы на этом устройстве";
  }
  if (policy && !policy->write_allowed() &&
      engine.config().direction == SyncDirection::UploadOnly) {
    return "Режим «только просмотр»: отправка с устройства сейчас запрещена организацией";
  }
  return std::nullopt;
}

// The one-shot mass-delete permission as a pass holds it: spent once the
// pass carried out its plan or began the deletions it was given for; a pass
// that ends before (a pause, a stop, an error) leaves it to the next pass.
class TakenConfirm {
 public:
  explicit TakenConfirm(std::shared_ptr<PairEngine> engine)
      : engine_(std::move(engine)), held_(engine_->take_confirm()) {}
  TakenConfirm(const TakenConfirm&) = delete;
  TakenConfirm& operator=(const TakenConfirm&) = delete;
  ~TakenConfirm() {
    if (held_) engine_->give_back_confirm();
  }
  bool held() const { return held_; }
  void spend() { held_ = false; }

 private:
  std::shared_ptr<PairEngine> engine_;
  bool held_;
};

struct Inputs {
  ScanResult scan;
  std::vector<SyncEntry> rows;
  std::optional<uint64_t> previous_device;
  bool relocated = false;
  std::optional<std::string> root_replaced;
  NameRules names;
};

}  // namespace

asio::awaitable<Result<RemoteTree>> list_remote_tree(std::shared_ptr<PairEngine> engine,
                                                     std::vector<std::string>* partial) {
  RemoteTree tree;
  struct Folder {
    std::string path;
    std::string id;
    std::optional<uint64_t> count;  // children_count of its own node
  };
  std::vector<Folder> stack{{"", engine->config().remote_root_id, std::nullopt}};
  while (!stack.empty()) {
    Folder at = std::move(stack.back());
    stack.pop_back();
    const std::string& folder = at.path;
    auto children = co_await client::list_children(*engine->client(), at.id);
    if (!children) co_return std::move(children).error();
    // A listing that shifted while it was paged (or came back cut short)
    // lacks items the server still holds.
    if (partial != nullptr && at.count && *at.count != children->size()) {
      log::warn(kTarget, "листинг папки неполон: локальные удаления в ней отложены",
                {{"folder", folder},
                 {"listed", std::to_string(children->size())},
                 {"children_count", std::to_string(*at.count)}});
      partial->push_back(folder);
    }
    for (auto& node : *children) {
      if (unsafe_name(node.name)) {
        log::warn(kTarget, "имя узла с сервера небезопасно, пропущено", {{"name", node.name}});
        continue;
      }
      std::string path = join_rel(folder, node.name);
      if (engine->is_ignored(path)) continue;
      if (node.is_folder()) stack.push_back({path, node.id, node.children_count});
      tree.insert_or_assign(std::move(path), std::move(node));
    }
  }
  co_return tree;
}

asio::awaitable<Result<PassStats>> sync_pass(std::shared_ptr<PairEngine> engine, bool full) {
  auto running = co_await engine->run_lock().lock();
  PassStats stats;
  // A pass that waited for the lock while its pair was stopped, removed or
  // moved must not touch a folder or a database the pair has let go.
  if (engine->retired()) {
    stats.stopped = "синхронизация пары остановлена";
    co_return stats;
  }
  // From here a pause or a removal ends the pass's transfers at once.
  (void)engine->begin_pass();
  if (auto stop = gate(*engine)) {
    stats.stopped = std::move(stop);
    co_return stats;
  }
  // One pass of the pair at a time across processes as well: a pass of
  // another process on the same data folder is waited for.
  std::function<bool()> go_on = [engine] { return !engine->retired(); };
  std::filesystem::path lock_file = pair_lock_path(engine->db().path());
  auto held = co_await lock_pair(std::move(lock_file), std::move(go_on));
  if (!held) co_return std::move(held).error();
  if (!*held) {
    stats.stopped = "синхронизация пары остановлена";
    co_return stats;
  }

  // An incremental pass takes the cached tree over (no copy of a large tree)
  // and leaves its own at the end; a pass that ends early leaves none, so
  // the next one lists the server.
  const uint64_t rules_seen = engine->ignore_generation();
  std::optional<RemoteTree> cached = full ? std::nullopt : engine->take_cached_tree();
  RemoteTree tree;
  std::vector<std::string> partial;
  if (cached) {
    tree = std::move(*cached);
  } else {
    auto listed = co_await list_remote_tree(engine, &partial);
    if (!listed) co_return std::move(listed).error();
    if (partial.empty()) engine->set_cached_tree_if(*listed, rules_seen);
    tree = std::move(listed).value();
  }
  {
    auto rules = engine->ignore_rules();
    std::erase_if(tree, [&rules](const auto& kv) { return is_ignored_path(*rules, kv.first); });
  }

  auto gather = [&engine]() -> Result<Inputs> {
    Inputs in;
    in.root_replaced =
        check_root_identity(engine->db(), engine->local_root(), engine->config().local_path);
    auto scan = scan_local(*engine);
    if (!scan) return std::move(scan).error();
    in.scan = std::move(scan).value();
    auto rows = engine->db().load_entries();
    if (!rows) return std::move(rows).error();
    in.rows = std::move(rows).value();
    if (auto dev = engine->db().state(kStateRootDevice)) {
      in.previous_device = std::strtoull(dev->c_str(), nullptr, 10);
    }
    in.relocated = engine->db().state(kStateRelocated).has_value();
    in.names = name_rules_of(engine->db(), engine->local_root(), &engine->local_seams());
    return in;
  };
  auto gathered = co_await spawn_blocking(std::move(gather));
  if (!gathered) co_return std::move(gathered).error();
  Inputs& in = *gathered;

  const auto& policy = engine->policy();
  LocalFs fs(engine->local_root(), &engine->local_seams());
  ReconcileInput rin{.tree = tree, .scan = in.scan, .rows = in.rows};
  rin.direction = engine->effective_direction();
  rin.threshold = policy ? policy->mass_delete_threshold() : 100;
  TakenConfirm confirm(engine);
  rin.confirmed = confirm.held();
  rin.root_display = engine->config().local_path;
  rin.previous_device = in.previous_device;
  rin.absent_means_download = in.relocated;
  rin.partial_folders = std::move(partial);
  rin.root_replaced = in.root_replaced;
  rin.time_step_ns = time_step_ns(&engine->local_seams());
  rin.names = in.names;
  if (policy) {
    rin.name_blocked = [policy](std::string_view name) { return policy->name_blocked(name); };
  }
  rin.local_sha256 = [&fs](std::string_view rel) -> std::optional<std::string> {
    auto sha = fs.sha256_of(rel);
    if (!sha) return std::nullopt;
    return std::move(sha).value();
  };
  auto plan_work = [&rin] { return reconcile(rin); };
  Plan plan = co_await spawn_blocking(std::move(plan_work));

  stats.errors = std::move(plan.errors);
  stats.skipped = std::move(plan.skipped);
  if (plan.stopped) {
    if (plan.stopped == rin.root_replaced) {
      log::warn(kTarget, *plan.stopped, {{"pair", engine->config().id}});
    }
    if (plan.mass_delete) {
      log::warn(kTarget, *plan.stopped, {{"pair", engine->config().id}});
      std::string reason = *plan.stopped;
      engine->update_status([&reason](PairStatus& s) {
        s.paused_reason = reason;
        s.last_cycle_at = Timestamp::now();
      });
      engine->mark_mass_delete_stop();
    }
    stats.stopped = std::move(plan.stopped);
    if (rin.partial_folders.empty()) engine->set_cached_tree_if(std::move(tree), rules_seen);
    co_return stats;
  }

  uint64_t work = 0;
  for (const auto& a : plan.actions) work += a.is_work() ? 1 : 0;
  engine->update_status([work](PairStatus& s) {
    s.work_total = work;
    s.work_done = 0;
  });
  const size_t taken = co_await execute_plan(engine, plan.actions, tree, in.scan, in.rows, stats);
  // Spent unless the plan still waits for it: a pass cut short keeps it
  // only when its plan held more deletions than the threshold and none of
  // them was begun. One that began them, or whose plan no longer needed
  // it, leaves the next mass deletion to be confirmed anew.
  const bool deletions_begun = std::any_of(plan.actions.begin(), plan.actions.begin() + taken,
                                           [](const SyncAction& a) { return a.is_deletion(); });
  if (!stats.stopped || deletions_begun || plan.deletions <= rin.threshold) confirm.spend();
  // Temporaries of downloads the pair no longer needs (a file deleted on the
  // server after a killed download, one fetched by another process) go; the
  // ones a download still due resumes from stay.
  if (!in.scan.temporaries.empty() && !engine->retired()) {
    auto sweep = [&engine, &tree, &in] {
      drop_unneeded_temporaries(*engine, tree, in.scan.temporaries);
    };
    co_await spawn_blocking(std::move(sweep));
  }

  if (rin.partial_folders.empty()) engine->set_cached_tree_if(std::move(tree), rules_seen);
  uint64_t device = in.scan.root_device;
  // A relocated pair keeps its guard until a pass in the new folder went
  // through without an error.
  bool relocated = in.relocated && stats.errors.empty();
  auto finish = [&engine, device, relocated] {
    (void)engine->db().set_state(kStateRootDevice, std::to_string(device));
    if (relocated) (void)engine->db().clear_state(kStateRelocated);
    return engine->db().count();
  };
  uint64_t tracked = co_await spawn_blocking(std::move(finish));
  engine->update_status([&stats, tracked](PairStatus& s) {
    s.work_total = 0;
    s.work_done = 0;
    s.last_cycle_at = Timestamp::now();
    ++s.cycles;
    s.files_tracked = tracked;
    s.uploaded_total += stats.uploaded;
    s.downloaded_total += stats.downloaded;
    s.conflicts_total += stats.conflicts;
    s.last_error = stats.errors.empty() ? std::nullopt : std::optional(stats.errors.front());
    s.skipped = stats.skipped;
  });
  co_return stats;
}

}  // namespace bm::sync
