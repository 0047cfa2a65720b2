#include "sync/reconcile.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "encoding/ascii_case.h"
#include "encoding/utf8.h"
#include "sync/engine.h"
#include "sync/name_rules.h"

namespace bm::sync {

namespace {

using K = SyncAction::Kind;

// A file row the pair recorded from the server without a local copy (an
// upload-only pair records new server files so): its absence locally is no
// deletion.
bool never_held(const SyncEntry& row) { return !row.is_dir && !row.held; }

bool any_component_blocked(const ReconcileInput& in, std::string_view path) {
  if (!in.name_blocked) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start && in.name_blocked(path.substr(start, end - start))) return true;
    start = end + 1;
  }
  return false;
}

class Planner {
 public:
  Planner(const ReconcileInput& in, const RemoteTree& tree) : in_(in), tree_(tree) {
    by_node_.reserve(in.rows.size());
    for (const auto& r : in.rows) by_node_[r.node_id] = &r;
  }

  Plan run() {
    Plan plan;
    const auto& scan = in_.scan;
    if (!scan.root_listed) {
      plan.stopped =
          "Папка " + in_.root_display + " не читается: синхронизация ждёт, ничего не удаляется";
      return plan;
    }
    if (scan.entries.empty() && !in_.rows.empty() && in_.previous_device &&
        *in_.previous_device != scan.root_device) {
      plan.stopped = "Папка " + in_.root_display +
                     " пуста и лежит не на прежнем носителе: синхронизация ждёт, ничего не "
                     "удаляется";
      return plan;
    }
    if (in_.root_replaced) {
      plan.stopped = in_.root_replaced;
      return plan;
    }
    for (const auto& name : scan.skipped_names) {
      plan.skipped.push_back(name + ": имя не в UTF-8, пропущено");
    }
    // An entry nobody could look at is neither deleted nor kept as it was:
    // the pass names it, and the next one tries again.
    for (const auto& text : scan.unreadable) plan.errors.push_back(text);
    std::vector<SyncAction> moves_local, moves_remote, per_path;
    merge_paths();
    if (!by_node_.empty()) find_local_moves(moves_local);
    find_remote_moves(moves_remote);
    plan_paths(plan, per_path);
    // The server left items of these folders out of their listings (it may
    // count some the user cannot see): the local files it did not list are
    // not taken as deleted, and the pass says so, once a folder.
    for (std::string_view folder : held_back_) {
      plan.skipped.push_back((folder.empty() ? in_.root_display : std::string(folder)) +
                             ": сервер перечислил папку не полностью, удаления в ней отложены");
    }

    auto& actions = plan.actions;
    actions.reserve(moves_local.size() + moves_remote.size() + per_path.size());
    for (auto* list : {&moves_local, &moves_remote, &per_path}) {
      for (auto& a : *list) actions.push_back(std::move(a));
    }
    std::stable_sort(actions.begin(), actions.end(),
                     [](const SyncAction& a, const SyncAction& b) { return a.rank() < b.rank(); });

    plan.deletions = static_cast<uint64_t>(std::count_if(
        actions.begin(), actions.end(), [](const auto& a) { return a.is_deletion(); }));
    if (plan.deletions > in_.threshold && !in_.confirmed) {
      plan.stopped = mass_delete_text(plan.deletions, in_.threshold);
      plan.mass_delete = true;
      actions.clear();
    }
    return plan;
  }

 private:
  // Built on first use: only a folder deletion asks.
  const SyncEntry* row(const std::string& p) const {
    if (by_path_.empty() && !in_.rows.empty()) {
      by_path_.reserve(in_.rows.size());
      for (const auto& r : in_.rows) by_path_.emplace(r.rel_path, &r);
    }
    auto it = by_path_.find(p);
    return it == by_path_.end() ? nullptr : it->second;
  }
  const LocalEntry* local(const std::string& p) const {
    auto it = in_.scan.entries.find(p);
    return it == in_.scan.entries.end() ? nullptr : &it->second;
  }
  const api::Node* remote(const std::string& p) const {
    auto it = tree_.find(p);
    return it == tree_.end() ? nullptr : &it->second;
  }
  bool unknown(std::string_view p) const { return in_.scan.unknown_at(p); }
  // The innermost server folder at or above `p` whose listing was
  // incomplete; none when every folder on its way was listed whole.
  std::optional<std::string_view> partly_listed_folder(std::string_view p) const {
    std::optional<std::string_view> found;
    for (const auto& f : in_.partial_folders) {
      const bool holds =
          f.empty() || p == f || (p.size() > f.size() && p.starts_with(f) && p[f.size()] == '/');
      if (holds && (!found || f.size() > found->size())) found = f;
    }
    return found;
  }
  bool below_kind_clash(std::string_view p) const {
    for (const auto& c : clashes_) {
      if (p.size() > c.size() && p.starts_with(c) && p[c.size()] == '/') return true;
    }
    return false;
  }
  // Whether the server holds `p` as the pair recorded it: a file of the
  // row's etag, or a folder all of whose content has rows of the same kind
  // and etag (a folder's own etag moves with every change below it).
  bool server_as_recorded(const std::string& p, const api::Node& node, const SyncEntry& b) const {
    if (!node.is_folder()) return node.etag == b.etag;
    std::string prefix = p + "/";
    for (auto it = tree_.lower_bound(prefix); it != tree_.end() && it->first.starts_with(prefix);
         ++it) {
      const SyncEntry* r = row(it->first);
      if (!r || r->is_dir != it->second.is_folder()) return false;
      if (!r->is_dir && r->etag != it->second.etag) return false;
    }
    return true;
  }
  bool claimed(std::string_view p) const { return !claimed_.empty() && claimed_.contains(p); }

  // A node that the server moved: its row's old path is gone from the tree
  // and still on the disk, its new path is free on the disk.
  void find_local_moves(std::vector<SyncAction>& out) {
    for (const auto& [path, node] : tree_) {
      auto it = by_node_.find(node.id);
      if (it == by_node_.end()) continue;
      const SyncEntry& r = *it->second;
      if (r.rel_path == path || tree_.contains(r.rel_path)) continue;
      const LocalEntry* old_item = local(r.rel_path);
      if (!old_item || local(path)) continue;
      // A folder where the node was a file, or the other way round, is the
      // device's new item, not the node's: it stays where the user put it.
      if (old_item->is_dir != node.is_folder()) continue;
      if (unknown(r.rel_path) || unknown(path)) continue;
      if (in_.direction != SyncDirection::UploadOnly) {
        out.push_back({K::MoveLocal, r.rel_path, path});
      }
      claimed_.insert(r.rel_path);
      claimed_.insert(path);
    }
  }

  // A file the user moved: a vanished row and a new local file of the same
  // size and time whose content hashes to the row's SHA-256. Candidates are
  // grouped by size and time, so the work grows with the files, not with
  // their product.
  void find_remote_moves(std::vector<SyncAction>& out) {
    std::map<std::pair<int64_t, int64_t>, std::vector<const std::string*>> fresh;
    std::vector<const SyncEntry*> vanished;
    for (const At& at : at_) {
      if (at.L && !at.L->is_dir && !at.B && !at.R) {
        const std::string* path = &in_.scan.entries.find(std::string(at.path))->first;
        fresh[{static_cast<int64_t>(at.L->size), at.L->mtime_ns}].push_back(path);
      }
    }
    if (fresh.empty()) return;
    for (const At& at : at_) {
      const SyncEntry* r = at.B;
      if (!r || r->is_dir || at.L || !at.R || unknown(r->rel_path)) continue;
      if (claimed(r->rel_path) || !r->sha256) continue;
      vanished.push_back(r);
    }
    std::unordered_set<const std::string*> taken;
    for (const SyncEntry* r : vanished) {
      auto it = fresh.find({r->size, r->local_mtime_ns});
      if (it == fresh.end()) continue;
      for (const std::string* candidate : it->second) {
        if (taken.contains(candidate)) continue;
        auto sha = in_.local_sha256 ? in_.local_sha256(*candidate) : std::nullopt;
        if (!sha || !ascii_iequals(*sha, *r->sha256)) continue;
        if (in_.direction != SyncDirection::DownloadOnly) {
          out.push_back({K::MoveRemote, r->rel_path, *candidate});
        }
        taken.insert(candidate);
        claimed_.insert(r->rel_path);
        claimed_.insert(*candidate);
        break;
      }
    }
  }

  // Every path of the tree, the scan and the rows once, in byte order, with
  // what each side holds there: one merge of the three sorted inputs (the
  // rows come sorted by the same byte order), no lookups and no copies.
  struct At {
    std::string_view path;
    const api::Node* R = nullptr;
    const SyncEntry* B = nullptr;
    const LocalEntry* L = nullptr;
  };
  void merge_paths() {
    auto t = tree_.begin();
    auto l = in_.scan.entries.begin();
    std::vector<const SyncEntry*> rows;
    rows.reserve(in_.rows.size());
    for (const auto& r : in_.rows) rows.push_back(&r);
    if (!std::is_sorted(rows.begin(), rows.end(),
                        [](auto* a, auto* b) { return a->rel_path < b->rel_path; })) {
      std::sort(rows.begin(), rows.end(),
                [](auto* a, auto* b) { return a->rel_path < b->rel_path; });
    }
    auto r = rows.begin();
    at_.reserve(std::max({tree_.size(), in_.scan.entries.size(), rows.size()}));
    for (;;) {
      std::optional<std::string_view> next;
      auto consider = [&next](std::string_view p) {
        if (!next || p < *next) next = p;
      };
      if (t != tree_.end()) consider(t->first);
      if (l != in_.scan.entries.end()) consider(l->first);
      if (r != rows.end()) consider((*r)->rel_path);
      if (!next) break;
      At at{*next};
      if (t != tree_.end() && t->first == *next) at.R = &(t++)->second;
      if (l != in_.scan.entries.end() && l->first == *next) at.L = &(l++)->second;
      while (r != rows.end() && (*r)->rel_path == *next) at.B = *r++;
      at_.push_back(at);
    }
  }

  // A server folder holds something the pair has no row for.
  bool holds_unknown_content(const std::string& folder) const {
    std::string prefix = folder + "/";
    for (auto it = tree_.lower_bound(prefix); it != tree_.end() && it->first.starts_with(prefix);
         ++it) {
      if (!row(it->first)) return true;
    }
    return false;
  }

  void plan_paths(Plan& plan, std::vector<SyncAction>& out) {
    const auto dir = in_.direction;
    for (const At& at : at_) {
      const std::string_view path = at.path;
      if (claimed(path)) continue;
      if (auto st = check_rel_path(path); !st) {
        plan.errors.push_back(std::string(path) + ": небезопасный путь пропущен");
        continue;
      }
      // What lies at or below a folder that could not be listed is unknown,
      // not deleted: nothing is planned there.
      if (unknown(path)) continue;
      // Below a path whose kind differs between the sides nothing is
      // planned until a pass finds one kind on both.
      if (below_kind_clash(path)) continue;
      const api::Node* R = at.R;
      const SyncEntry* B = at.B;
      const LocalEntry* L = at.L;
      auto add = [&out, &path](K k) { out.push_back({k, std::string(path), {}}); };
      // A file on one side and a folder on the other. The device's item
      // keeps the path when the device changed its kind and the server
      // still holds what the pair recorded there; otherwise the server's
      // does. The item not kept becomes a conflict copy either way, and the
      // row takes the kind both sides then agree on.
      if (R && L && R->is_folder() != L->is_dir) {
        clashes_.emplace_back(path);
        const bool local_changed_kind = B && B->is_dir == R->is_folder();
        if (local_changed_kind && server_as_recorded(std::string(path), *R, *B)) {
          if (dir != SyncDirection::DownloadOnly) add(K::ReplaceRemote);
        } else {
          add(K::Conflict);
        }
        continue;
      }
      auto fetch_new = [&] {
        if (R->is_folder()) {
          add(K::MkdirLocal);
        } else if (R->can.download) {
          add(K::Download);
        } else {
          plan.skipped.push_back(std::string(path) + ": сервер запрещает скачивание");
        }
      };
      if (R && B && !L && never_held(*B)) {
        // Recorded without a local copy: fetched when the direction allows,
        // never deleted on the server.
        if (dir != SyncDirection::UploadOnly) fetch_new();
        continue;
      }
      if (R && B && !L && in_.absent_means_download) {
        if (dir != SyncDirection::UploadOnly) fetch_new();
        continue;
      }
      bool rc = R && B && (R->etag != B->etag || R->is_folder() != B->is_dir);
      bool lc =
          L && B &&
          (L->is_dir != B->is_dir || (!L->is_dir && (static_cast<int64_t>(L->size) != B->size ||
                                                     L->mtime_ns != B->local_mtime_ns)));
      // The same size and time as a row recorded within one step of the
      // clock of that time: a write in the same step would look the same,
      // so the content decides. So it does for another file under the
      // row's name (a rename over it, a swap, a restored copy), which can
      // have the same size and time too. When the content agrees the row is
      // recorded again (later, and with the file's identity).
      bool refresh = false;
      if (L && B && !lc && !L->is_dir && needs_content_check(*B, L->identity, in_.time_step_ns)) {
        auto sha = in_.local_sha256 ? in_.local_sha256(path) : std::nullopt;
        if (!sha || !B->sha256 || !ascii_iequals(*sha, *B->sha256)) {
          lc = true;
        } else {
          refresh = true;
        }
      } else if (L && B && !lc && !L->is_dir && !B->identity.known() && L->identity.known()) {
        // A row of an older build, judged by size and time as then: it
        // takes the file's identity now, so later passes can tell.
        refresh = true;
      }
      if (R && !B && !L) {
        if (dir == SyncDirection::UploadOnly) {
          add(K::AcceptSnapshot);
        } else {
          fetch_new();
        }
      } else if (R && !B && L) {
        // Both sides made this path on their own: the same folder is one
        // folder; files are compared by content in the conflict step, which
        // only records the row when they agree.
        add(R->is_folder() && L->is_dir ? K::AcceptSnapshot : K::Conflict);
      } else if (R && B && !L) {
        // A server folder's etag moves with every change below it (our own
        // uploads and moves into and out of it too): a folder deleted on
        // the device is changed on the server only when it holds something
        // the pair never had.
        if (rc && R->is_folder() && B->is_dir && !holds_unknown_content(std::string(path))) {
          rc = false;
        }
        if (!rc) {
          if (dir == SyncDirection::DownloadOnly) {
            add(K::Forget);
          } else if (R->is_folder() && holds_unknown_content(std::string(path))) {
            plan.errors.push_back(
                std::string(path) +
                ": папка на сервере содержит файлы, которых не было на устройстве, оставлена");
          } else {
            add(K::DeleteRemote);
          }
        } else if (dir != SyncDirection::UploadOnly) {
          add(R->is_folder() ? K::MkdirLocal : K::Download);
        }
      } else if (R && B && L) {
        if (rc && lc) {
          add(R->is_folder() || L->is_dir ? K::AcceptSnapshot : K::Conflict);
        } else if (rc) {
          if (dir == SyncDirection::UploadOnly || R->is_folder()) {
            add(K::AcceptSnapshot);
          } else if (R->can.download) {
            add(K::Download);
          }
        } else if (lc) {
          if (dir != SyncDirection::DownloadOnly && !L->is_dir) add(K::UploadNewVersion);
        } else if (refresh) {
          add(K::AcceptSnapshot);
        }
      } else if (!R && B && !L) {
        add(K::Forget);
      } else if (!R && B && L) {
        if (lc) {
          // A file the device turned into a folder is a new folder there.
          if (dir != SyncDirection::DownloadOnly) add(L->is_dir ? K::MkdirRemote : K::Upload);
        } else if (dir == SyncDirection::UploadOnly) {
          add(K::Forget);
        } else if (in_.scan.unknown_below(path)) {
          // Not all of it could be read: the scan named it among the errors.
        } else if (auto folder = partly_listed_folder(path)) {
          held_back_.insert(*folder);
        } else {
          add(K::DeleteLocal);
        }
      } else if (!R && !B && L) {
        if (dir == SyncDirection::DownloadOnly) continue;
        if (L->is_dir) {
          add(K::MkdirRemote);
        } else if (any_component_blocked(in_, path)) {
          plan.skipped.push_back(std::string(path) + ": загрузка запрещена политикой");
        } else {
          add(K::Upload);
        }
      }
    }
  }

  const ReconcileInput& in_;
  const RemoteTree& tree_;  // in_.tree, or its entries the folder can hold apart
  mutable std::unordered_map<std::string_view, const SyncEntry*> by_path_;
  std::unordered_map<std::string_view, const SyncEntry*> by_node_;
  std::set<std::string, std::less<>> claimed_;
  std::vector<At> at_;
  // Paths of a file on one side and a folder on the other.
  std::vector<std::string_view> clashes_;
  // Folders whose incomplete listing held back a local deletion.
  std::set<std::string_view> held_back_;
};

}  // namespace

std::string mass_delete_text(uint64_t count, uint64_t threshold) {
  return "За один цикл набралось " + std::to_string(count) + " удалений при пороге " +
         std::to_string(threshold) + ". Синхронизация остановлена, пока вы не подтвердите.";
}

bool is_mass_delete_text(std::string_view reason) {
  constexpr std::string_view head = "За один цикл набралось ";
  constexpr std::string_view tail = ". Синхронизация остановлена, пока вы не подтвердите.";
  return reason.size() > head.size() + tail.size() && reason.starts_with(head) &&
         reason.ends_with(tail) && reason.find(" удалений при пороге ") != std::string_view::npos;
}

namespace {

// On a folder that takes names differing only by letter case (or Unicode
// form) as one, the server entries that would meet under one name: all but
// one of each such group are left out of the plan (with everything below
// them) and listed in `skipped`. The one kept is the one the pair holds (a
// row or a local entry of exactly that name), else the first in byte order.
// None when no two entries meet.
std::optional<RemoteTree> one_entry_per_name(const ReconcileInput& in,
                                             std::vector<std::string>& skipped) {
  struct Entry {
    std::string_view path;
    size_t depth;
  };
  std::vector<Entry> entries;
  entries.reserve(in.tree.size());
  for (const auto& [path, node] : in.tree) {
    entries.push_back({path, static_cast<size_t>(std::count(path.begin(), path.end(), '/'))});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.depth < b.depth; });
  std::unordered_set<std::string_view> held;
  for (const auto& r : in.rows) held.insert(r.rel_path);
  for (const auto& [path, e] : in.scan.entries) held.insert(path);
  std::unordered_set<std::string_view> left_out;
  // Per depth, the entries whose parent stays, grouped by the name the
  // folder would find them under.
  for (size_t i = 0; i < entries.size();) {
    size_t end = i;
    std::map<std::string, std::vector<std::string_view>> groups;
    for (; end < entries.size() && entries[end].depth == entries[i].depth; ++end) {
      std::string_view p = entries[end].path;
      size_t slash = p.rfind('/');
      if (slash != std::string_view::npos && left_out.contains(p.substr(0, slash))) {
        left_out.insert(p);
        continue;
      }
      groups[name_key(p, in.names)].push_back(p);
    }
    for (auto& [key, paths] : groups) {
      if (paths.size() < 2) continue;
      std::string_view kept = paths.front();
      for (auto p : paths) {
        if (held.contains(p)) {
          kept = p;
          break;
        }
      }
      for (auto p : paths) {
        if (p == kept) continue;
        left_out.insert(p);
        skipped.push_back(std::string(p) + ": на устройстве это то же имя, что " +
                          std::string(kept) + " (папка не различает регистр букв), пропущено");
      }
    }
    i = end;
  }
  if (left_out.empty()) return std::nullopt;
  std::sort(skipped.begin(), skipped.end());
  RemoteTree kept;
  for (const auto& [path, node] : in.tree) {
    if (!left_out.contains(path)) kept.emplace(path, node);
  }
  return kept;
}

}  // namespace

Plan reconcile(const ReconcileInput& in) {
  if (in.names.case_sensitive && in.names.keeps_forms) return Planner(in, in.tree).run();
  std::vector<std::string> skipped;
  auto narrowed = one_entry_per_name(in, skipped);
  if (!narrowed) return Planner(in, in.tree).run();
  Plan plan = Planner(in, *narrowed).run();
  plan.skipped.insert(plan.skipped.begin(), skipped.begin(), skipped.end());
  return plan;
}

}  // namespace bm::sync
