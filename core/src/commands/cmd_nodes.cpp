// The node operation commands: create a folder, delete, rename or move, copy,
// make a shortcut, list and restore versions, mark a favourite and open an
// office session. The server does the work; the commands that create or
// place a node always ask it to rename on a name conflict.

#include "api/file_version.h"
#include "api/transfer.h"
#include "client/api_client.h"
#include "client/ops/nodes.h"
#include "client/ops/social.h"
#include "client/ops/versions.h"
#include "commands/cmd_common.h"
#include "commands/dispatcher.h"
#include "instance/service.h"

namespace bm {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using args::arg_str;
using args::require_arg;
using args::require_str;

// Passed by every command here that creates, moves or places a node, so a name already taken in
// the target folder leads to a renamed node instead of a conflict error.
constexpr api::OnConflict kRename = api::OnConflict::Rename;

// Both arguments are checked before the first request, so a call with neither reports parent_id
// and the server sees nothing. Here, as in the other handlers of this family, args is read in full
// before the first co_await; it is only a reference, and the coroutine keeps no copy of its own.
asio::awaitable<CommandResult> create_folder(std::shared_ptr<Service>,
                                             std::shared_ptr<StorageEntry> storage,
                                             const Json& args) {
  auto parent = require_arg(arg_str(args, "parent_id"), "нужен parent_id");
  if (!parent) co_return parent.error();
  auto name = require_arg(arg_str(args, "name"), "нужно name");
  if (!name) co_return name.error();
  client::NewFolder folder{std::move(parent).value(), std::move(name).value(), kRename};
  auto node = co_await client::create_folder(*storage->client, folder);
  if (!node) co_return node.error();
  co_return node->serialize();
}

// Deletes one node. The etag is optional and goes to the client as it came, so a caller that
// leaves it out sends a delete without one.
asio::awaitable<CommandResult> delete_node(std::shared_ptr<Service>,
                                           std::shared_ptr<StorageEntry> storage,
                                           const Json& args) {
  auto id = require_arg(arg_str(args, "node_id"), "нужен node_id");
  if (!id) co_return id.error();
  auto etag = arg_str(args, "etag");
  // The id is passed without std::move because the reply below still names it.
  Status deleted = co_await client::delete_node(*storage->client, *id, etag);
  if (!deleted) co_return deleted.error();
  co_return Json{{"deleted", *id}};
}

// Rename and move are one operation: the patch carries whichever of name and parent_id the caller
// gave. With only parent_id "p2" the name stays unset in the patch, and with both the node is
// moved and renamed in a single update.
asio::awaitable<CommandResult> rename_node(std::shared_ptr<Service>,
                                           std::shared_ptr<StorageEntry> storage,
                                           const Json& args) {
  auto id = require_arg(arg_str(args, "node_id"), "нужен node_id");
  if (!id) co_return id.error();
  client::NodePatch patch;
  patch.name = arg_str(args, "name");
  patch.parent_id = arg_str(args, "parent_id");
  // An update with neither field would change nothing, so it is refused here before any request is
  // made.
  if (!patch.name && !patch.parent_id) co_return CoreError::message("нужно name или parent_id");
  patch.on_conflict = kRename;
  auto etag = arg_str(args, "etag");
  auto node = co_await client::update_node(*storage->client, *id, patch, etag);
  if (!node) co_return node.error();
  co_return node->serialize();
}

// copy_node and shortcut_create: parent, then name, then the node.
struct PlaceArgs {
  std::string parent_id;
  // Unset when the caller gave no name; this is not an error, and the unset value is handed on to
  // the client call.
  std::optional<std::string> name;
  std::string node_id;
};

// Collects the arguments in a fixed order, which also decides the error: when parent_id and
// node_id are both missing, the caller hears about parent_id. Only those two are required.
Result<PlaceArgs> place_args(const Json& args) {
  auto parent = require_str(args, "parent_id");
  if (!parent) return parent.error();
  auto name = arg_str(args, "name");
  auto id = require_str(args, "node_id");
  if (!id) return id.error();
  return PlaceArgs{std::move(parent).value(), std::move(name), std::move(id).value()};
}

// The client takes the source node first and the target folder second. Both are plain strings, so
// swapping them would still compile.
asio::awaitable<CommandResult> copy_node(std::shared_ptr<Service>,
                                         std::shared_ptr<StorageEntry> storage, const Json& args) {
  auto place = place_args(args);
  if (!place) co_return place.error();
  auto node = co_await client::copy_node(*storage->client, place->node_id, place->parent_id,
                                         place->name, kRename);
  if (!node) co_return node.error();
  co_return node->serialize();
}

// Takes the same arguments as copy_node, but the folder, the optional name and the conflict rule
// travel together in a FolderTarget, while node_id names the node the shortcut is made for.
asio::awaitable<CommandResult> shortcut_create(std::shared_ptr<Service>,
                                               std::shared_ptr<StorageEntry> storage,
                                               const Json& args) {
  auto place = place_args(args);
  if (!place) co_return place.error();
  client::FolderTarget target{place->parent_id, place->name, kRename};
  auto node = co_await client::create_shortcut(*storage->client, place->node_id, target);
  if (!node) co_return node.error();
  co_return node->serialize();
}

asio::awaitable<CommandResult> node_versions(std::shared_ptr<Service>,
                                             std::shared_ptr<StorageEntry> storage,
                                             const Json& args) {
  auto id = require_str(args, "node_id");
  if (!id) co_return id.error();
  auto page = co_await client::versions(*storage->client, std::move(id).value());
  if (!page) co_return page.error();
  // Only the items of the returned page go into the reply.
  co_return Json{{"items", api::versions_to_value(page->items)}};
}

// Needs both the node and the version, checked in that order; the etag is optional, as in
// delete_node. The reply is the node the server returns after the restore, not the version.
asio::awaitable<CommandResult> version_restore(std::shared_ptr<Service>,
                                               std::shared_ptr<StorageEntry> storage,
                                               const Json& args) {
  auto id = require_str(args, "node_id");
  if (!id) co_return id.error();
  auto version = require_str(args, "version_id");
  if (!version) co_return version.error();
  auto etag = arg_str(args, "etag");
  auto node = co_await client::restore_version(*storage->client, *id, *version, etag);
  if (!node) co_return node.error();
  co_return node->serialize();
}

asio::awaitable<CommandResult> favorite_set(std::shared_ptr<Service>,
                                            std::shared_ptr<StorageEntry> storage,
                                            const Json& args) {
  auto id = require_arg(arg_str(args, "node_id"), "нужен node_id");
  if (!id) co_return id.error();
  // Without a usable "on" the node is marked, so {"node_id": "n1"} alone adds the favourite and
  // only an explicit false removes it.
  const bool on = args::arg_bool(args, "on").value_or(true);
  Status set = co_await client::set_favorite(*storage->client, *id, on);
  if (!set) co_return set.error();
  // The reply repeats the requested value, since set_favorite returns just a status.
  co_return Json{{"favorite", on}, {"ok", true}};
}

asio::awaitable<CommandResult> office_session(std::shared_ptr<Service>,
                                              std::shared_ptr<StorageEntry> storage,
                                              const Json& args) {
  // This command reads the node from "id", not from "node_id" as the others in this family do.
  auto id = require_arg(arg_str(args, "id"), "нет id");
  if (!id) co_return id.error();
  // A missing mode means "view"; any other text is passed on as given, without a check here.
  std::string mode = arg_str(args, "mode").value_or("view");
  auto session =
      co_await client::office_session(*storage->client, std::move(id).value(), std::move(mode));
  if (!session) co_return session.error();
  co_return Json{{"expires_at", session->expires_at}, {"url", session->url}};
}

// Handlers in this file take a storage entry as well as the service and the arguments. The
// on_storage wrapper turns each into the two-argument form that the table holds, so a bare
// &create_folder would not fit here.
constexpr Command kCommands[] = {
    {"create_folder", &cmd::on_storage<&create_folder>},
    {"delete_node", &cmd::on_storage<&delete_node>},
    {"rename_node", &cmd::on_storage<&rename_node>},
    {"copy_node", &cmd::on_storage<&copy_node>},
    {"shortcut_create", &cmd::on_storage<&shortcut_create>},
    {"node_versions", &cmd::on_storage<&node_versions>},
    {"version_restore", &cmd::on_storage<&version_restore>},
    {"favorite_set", &cmd::on_storage<&favorite_set>},
    {"office_session", &cmd::on_storage<&office_session>},
};

}  // namespace

// The span only points at the table, which has static storage, so it stays valid for the whole
// run.
std::span<const Command> node_commands() { return kCommands; }

}  // namespace bm
