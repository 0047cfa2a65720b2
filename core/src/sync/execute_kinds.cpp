// A path that is a file on one side and a folder on the other. One side's
// item keeps the path and the other's is kept beside it under a conflict
// name, so neither is lost and nothing is deleted; the rows at and below the
// path go, and the next pass, finding one kind on both sides, plans what
// lies below.

#include "client/ops/nodes.h"
#include "log/log.h"
#include "sync/conflict_copy.h"
#include "sync/executor.h"

namespace bm::sync {

namespace asio = boost::asio;

asio::awaitable<Status> Executor::keep_server_kind(const std::string& path) {
  const api::Node node = *node_at(path);
  auto aside = [this, &path]() -> Result<std::string> {
    auto copy = keep_as_conflict_copy(fs_, path, engine_->device_label());
    if (!copy) return copy;
    if (auto d = engine_->db().delete_subtree(path); !d) return std::move(d).error();
    return copy;
  };
  auto copy = co_await blocking(std::move(aside));
  if (!copy) co_return std::move(copy).error();
  ++stats_.conflicts;
  log::warn(
      kSyncTarget,
      path + ": на сервере и на устройстве разные типы, локальная версия сохранена как " + *copy,
      {{"pair", engine_->config().id}});
  const SyncDirection direction = engine_->effective_direction();
  if (direction != SyncDirection::UploadOnly) {
    Status st;
    if (node.is_folder()) {
      st = co_await mkdir_local(path);
    } else {
      st = co_await download(path);
    }
    if (!st) co_return st;
  }
  // A folder set aside is made on the server by the next pass, with what it
  // holds; a file goes now.
  if (direction != SyncDirection::DownloadOnly && node.is_folder()) {
    co_return co_await upload(*copy, std::nullopt);
  }
  co_return Status{};
}

asio::awaitable<Status> Executor::replace_remote(const std::string& path) {
  const api::Node* found = node_at(path);
  if (found == nullptr) co_return CoreError::message("узла нет в снимке сервера");
  const api::Node node = *found;
  auto look = [this, &path] { return fs_.stat(path); };
  auto there = co_await blocking(std::move(look));
  if (!there) co_return std::move(there).error();
  // Gone or of the server's kind again meanwhile: the next pass decides.
  if (!*there || S_ISDIR((*there)->st_mode) == node.is_folder()) co_return Status{};
  const bool local_folder = S_ISDIR((*there)->st_mode);

  // Renamed only while it is the item the pair recorded (If-Match): one
  // changed meanwhile stays, and the next pass sees the change. A folder's
  // etag moves with every change below it, this pass's own moves out of it
  // too; renamed whole, it keeps whatever it holds, so it is read afresh.
  std::optional<std::string> etag = node.etag;
  if (node.is_folder()) {
    auto fresh = co_await client::node(*engine_->client(), node.id);
    if (!fresh) co_return std::move(fresh).error();
    etag = fresh->etag;
  }
  const Timestamp now = Timestamp::now();
  std::optional<api::Node> renamed;
  for (unsigned n = 1; n <= kMaxConflictSuffix && !renamed; ++n) {
    client::NodePatch patch;
    patch.name = conflict_name(node.name, engine_->device_label(), now, n);
    patch.on_conflict = api::OnConflict::Fail;
    auto moved = co_await client::update_node(*engine_->client(), node.id, patch, etag);
    if (moved) {
      renamed = std::move(moved).value();
    } else if (moved.error().kind() != CoreError::Kind::Api ||
               moved.error().detail().code != "name_conflict") {
      co_return std::move(moved).error();
    }
  }
  if (!renamed) co_return CoreError::io("нет свободного имени для копии " + path);

  // The server's item, and what lies below it, now sit at the copy's path.
  const std::string copy = join_rel(parent_of(path), renamed->name);
  const std::string prefix = path + "/";
  RemoteTree below;
  for (auto it = tree_.lower_bound(prefix); it != tree_.end() && it->first.starts_with(prefix);) {
    below.emplace(copy + "/" + it->first.substr(prefix.size()), std::move(it->second));
    it = tree_.erase(it);
  }
  tree_.erase(path);
  tree_[copy] = std::move(*renamed);
  tree_.merge(below);
  auto forget = [this, &path] { return engine_->db().delete_subtree(path); };
  if (Status st = co_await blocking(std::move(forget)); !st) co_return st;
  ++stats_.conflicts;
  log::warn(kSyncTarget, path + ": тип изменён на устройстве, версия сервера сохранена как " + copy,
            {{"pair", engine_->config().id}});
  if (local_folder) co_return co_await mkdir_remote(path);
  co_return co_await upload(path, std::nullopt);
}

}  // namespace bm::sync
