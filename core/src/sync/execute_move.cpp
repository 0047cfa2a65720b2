#include "client/ops/nodes.h"
#include "sync/executor.h"

namespace bm::sync {

namespace asio = boost::asio;

asio::awaitable<Status> Executor::move_local(const std::string& from, const std::string& to) {
  auto work = [this, &from, &to]() -> Status {
    auto src = fs_.stat(from);
    if (!src) return std::move(src).error();
    auto dst = fs_.stat(to);
    if (!dst) return std::move(dst).error();
    // An earlier move of its folder in this pass carried it already.
    if (!(!*src && *dst)) {
      if (auto st = fs_.rename_new(from, to); !st) return st;
    }
    if (auto st = engine_->db().rename_subtree(from, to); !st) return st;
    // A node the server also changed keeps its old row at the new path, so
    // the next pass fetches the new content.
    // The local side as the row knew it: a file edited before it moved
    // still shows its edit to the next pass, which sends it.
    const auto* node = node_at(to);
    auto old = rows_.find(from);
    if (node != nullptr && old != rows_.end() && same_content_as_row(from, *node)) {
      return write_row(to, *node,
                       LocalMeta{old->second->size, old->second->local_mtime_ns,
                                 old->second->recorded_ns, old->second->identity});
    }
    return {};
  };
  Status st = co_await blocking(std::move(work));
  if (!st) co_return st;
  ++stats_.moved_local;
  co_return Status{};
}

asio::awaitable<Status> Executor::move_remote(const std::string& from, const std::string& to) {
  const api::Node* node = node_at(from);
  if (node == nullptr) co_return CoreError::message("узла нет в снимке сервера");
  auto parent = engine_->remote_folder(to, tree_);
  if (!parent) co_return std::move(parent).error();
  client::NodePatch patch;
  std::string name = last_component(to);
  if (name != node->name) patch.name = name;
  if (!node->parent_id || *node->parent_id != *parent) patch.parent_id = *parent;
  patch.on_conflict = api::OnConflict::Fail;
  std::string id = node->id;
  std::optional<std::string> etag = node->etag;
  auto moved = co_await client::update_node(*engine_->client(), id, patch, etag);
  if (!moved) co_return std::move(moved).error();
  const bool unchanged_on_server = same_content_as_row(from, *node);
  tree_.erase(from);
  api::Node fresh = std::move(moved).value();
  auto work = [this, &from, &to, &fresh, unchanged_on_server]() -> Status {
    if (auto st = engine_->db().rename_subtree(from, to); !st) return st;
    // The server changed the file as well: the old row (old etag) moves
    // along, and the next pass sees the server's change.
    if (!unchanged_on_server) return {};
    const int64_t read = now_ns();
    auto local = fs_.stat(to);
    return write_row(to, fresh, local ? meta_of(*local, read) : std::nullopt);
  };
  Status st = co_await blocking(std::move(work));
  tree_[to] = std::move(fresh);
  if (!st) co_return st;
  ++stats_.moved_remote;
  co_return Status{};
}

}  // namespace bm::sync
