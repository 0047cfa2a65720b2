/*
 * Makes a folder on the device or on the server and records it in a row without file metadata; the
 * server side also puts the node into the pass's tree, which is what parent lookups are given.
 */
#include "client/ops/nodes.h"
#include "sync/executor.h"

namespace bm::sync {

namespace asio = boost::asio;

asio::awaitable<Status> Executor::mkdir_local(const std::string& path) {
  auto work = [this, &path]() -> Status {
    if (auto st = fs_.make_dirs(path); !st) return st;
    // With no node in the tree the folder is still made and counted, but gets no row.
    if (const auto* node = node_at(path)) return write_row(path, *node, std::nullopt);
    return {};
  };
  Status st = co_await blocking(std::move(work));
  if (st) ++stats_.folders_created;
  co_return st;
}

asio::awaitable<Status> Executor::mkdir_remote(const std::string& path) {
  auto parent = engine_->remote_folder(path, tree_);
  if (!parent) co_return std::move(parent).error();
  client::NewFolder folder{*parent, last_component(path), std::nullopt};
  auto made = co_await client::create_folder(*engine_->client(), folder);
  std::optional<api::Node> node;
  if (made) {
    node = std::move(made).value();
  } else if (made.error().kind() == CoreError::Kind::Api &&
             made.error().detail().code == "name_conflict") {
    // The server already has a folder by that name: adopt it.
    auto children = co_await client::list_children(*engine_->client(), *parent);
    if (!children) co_return std::move(children).error();
    for (auto& c : *children) {
      if (c.is_folder() && c.name == folder.name) {
        node = std::move(c);
        break;
      }
    }
    // No folder of exactly this name was listed, for instance because a file holds it: the
    // original conflict is returned.
    if (!node) co_return made.error();
  } else {
    co_return std::move(made).error();
  }
  auto work = [this, &path, &node] { return write_row(path, *node, std::nullopt); };
  Status st = co_await blocking(std::move(work));
  if (!st) co_return st;
  // Moved only now, because the row was written from this node by reference; a failed write leaves
  // the tree unchanged.
  tree_[path] = std::move(*node);
  ++stats_.folders_created;
  co_return Status{};
}

}  // namespace bm::sync
