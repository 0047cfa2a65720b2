#include "client/ops/nodes.h"
#include "log/log.h"
#include "sync/executor.h"
#include "sync/foreign_finder.h"

namespace bm::sync {

namespace asio = boost::asio;

// Follows the path of a folder the server deleted and the pass kept.
constexpr const char* kKeptFolderText =
    ": папка удалена на сервере, но содержит ваши файлы, оставлена";
// Follows the path of a server folder a deletion found holding files.
constexpr const char* kServerKeptFolderText =
    ": папка на сервере содержит файлы, которых не было на устройстве, оставлена";

// Whether the server still holds the node of the row at `path` where the
// pair has it (its listing missed it: a page shifted under the cursor).
// Only a node gone (404) or elsewhere is taken as deleted; a failure to ask
// is the failure of the deletion.
asio::awaitable<Result<bool>> Executor::still_on_server(const std::string& path) {
  auto row = rows_.find(path);
  if (row == rows_.end() || engine_->client() == nullptr) co_return false;
  auto node = co_await client::node(*engine_->client(), row->second->node_id);
  if (!node) {
    const CoreError& e = node.error();
    if (e.kind() == CoreError::Kind::Api && (e.http_status() == 404 || e.http_status() == 410)) {
      co_return false;
    }
    co_return std::move(node).error();
  }
  auto parent = engine_->remote_folder(path, tree_);
  co_return parent && node->parent_id == *parent && node->name == last_component(path);
}

asio::awaitable<Status> Executor::delete_local(const std::string& path) {
  enum class Outcome { Deleted, Kept };
  const bool keep = failed_below(path);
  if (!keep) {
    auto look = [this, &path] { return fs_.stat(path); };
    auto there = co_await blocking(std::move(look));
    if (!there) co_return std::move(there).error();
    if (*there) {
      auto held = co_await still_on_server(path);
      if (!held) co_return std::move(held).error();
      if (*held) {
        log::info(kSyncTarget, path + ": узел ещё на сервере, локальное удаление отменено",
                  {{"pair", engine_->config().id}});
        co_return Status{};
      }
    }
  }
  auto work = [this, &path, keep]() -> Result<Outcome> {
    // Something below it failed in this pass (an upload of a new file,
    // say): the folder stays, and without rows the next pass makes it
    // anew on the server with what it holds.
    if (keep) {
      stats_.errors.push_back(path + kKeptFolderText);
      if (auto d = engine_->db().delete_subtree(path); !d) return std::move(d).error();
      return Outcome::Kept;
    }
    auto st = fs_.stat(path);
    if (!st) return std::move(st).error();
    if (*st && S_ISDIR((*st)->st_mode)) {
      auto rows = engine_->db().load_entries();
      if (!rows) return std::move(rows).error();
      auto dir = fs_.open_dir(path, false);
      if (!dir) return std::move(dir).error();
      ForeignFinder finder(*engine_, *rows);
      if (finder.found_in(dir->get(), path)) {
        stats_.errors.push_back(path + kKeptFolderText);
        if (auto d = engine_->db().delete_subtree(path); !d) return std::move(d).error();
        return Outcome::Kept;
      }
      if (auto r = fs_.remove_tree(path); !r) return std::move(r).error();
    } else if (*st) {
      // A file that changed since the plan saw it is the user's newer work.
      if (!same_as_seen(**st, seen(path))) return Outcome::Kept;
      if (auto r = fs_.remove_file(path); !r) return std::move(r).error();
    }
    if (auto d = engine_->db().delete_subtree(path); !d) return std::move(d).error();
    return Outcome::Deleted;
  };
  auto done = co_await blocking(std::move(work));
  if (!done) co_return std::move(done).error();
  if (*done == Outcome::Deleted) ++stats_.deleted_local;
  co_return Status{};
}

// Whether a file lies below the server folder `id` at `path`, as the
// server lists it now, that this plan does not delete.
asio::awaitable<Result<bool>> Executor::holds_files(const std::string& id,
                                                    const std::string& path) {
  std::vector<std::pair<std::string, std::string>> folders{{id, path}};
  while (!folders.empty()) {
    auto [at, at_path] = std::move(folders.back());
    folders.pop_back();
    auto children = co_await client::list_children(*engine_->client(), at);
    if (!children) co_return std::move(children).error();
    for (const auto& c : *children) {
      std::string child = join_rel(at_path, c.name);
      if (c.is_folder()) {
        folders.emplace_back(c.id, std::move(child));
      } else if (!remote_deletions_.contains(child)) {
        co_return true;
      }
    }
  }
  co_return false;
}

asio::awaitable<Status> Executor::delete_remote(const std::string& path) {
  // The plan found nothing at the path; looked at again now, an item that
  // came back stays on the server, and one that cannot be examined is
  // unknown rather than absent: its failure fails the deletion.
  auto look = [this, &path] { return fs_.stat(path); };
  auto there = co_await blocking(std::move(look));
  if (!there) co_return std::move(there).error();
  if (*there) co_return Status{};
  if (const api::Node* node = node_at(path)) {
    std::string id = node->id;
    std::optional<std::string> etag = node->etag;
    if (node->is_folder()) {
      // The pass may have moved its files out (a folder renamed on the
      // device), which changed it since it was listed: it is read afresh
      // for its etag, and kept while a file is still in it; without its
      // rows, the next pass brings it back with what it holds.
      auto fresh = co_await client::node(*engine_->client(), id);
      if (!fresh) co_return std::move(fresh).error();
      auto holds = co_await holds_files(id, path);
      if (!holds) co_return std::move(holds).error();
      if (*holds) {
        stats_.errors.push_back(path + kServerKeptFolderText);
        auto forget = [this, &path] { return engine_->db().delete_subtree(path); };
        co_return co_await blocking(std::move(forget));
      }
      etag = fresh->etag;
    }
    Status gone = co_await client::delete_node(*engine_->client(), id, etag);
    if (!gone) co_return gone;
    std::string prefix = path + "/";
    tree_.erase(path);
    for (auto it = tree_.lower_bound(prefix); it != tree_.end() && it->first.starts_with(prefix);) {
      it = tree_.erase(it);
    }
  }
  auto work = [this, &path] { return engine_->db().delete_subtree(path); };
  Status st = co_await blocking(std::move(work));
  if (!st) co_return st;
  ++stats_.deleted_remote;
  co_return Status{};
}

}  // namespace bm::sync
