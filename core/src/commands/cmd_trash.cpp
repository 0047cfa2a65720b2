// The trash commands: one page of the storage's trash, putting one item
// back, deleting one for good and emptying the whole trash. The server keeps
// the trash; nothing is removed locally.

#include "client/api_client.h"
#include "client/ops/nodes.h"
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

// The cursor is optional and handed on as given; the page is serialized whole into the reply.
asio::awaitable<CommandResult> trash_list(std::shared_ptr<Service>,
                                          std::shared_ptr<StorageEntry> storage, const Json& args) {
  auto cursor = arg_str(args, "cursor");
  auto page = co_await client::trash(*storage->client, cursor);
  if (!page) co_return page.error();
  co_return std::move(page).value().serialize();
}

// Replies with the node as the server returns it after the restore, so the caller need not fetch
// it again.
asio::awaitable<CommandResult> trash_restore(std::shared_ptr<Service>,
                                             std::shared_ptr<StorageEntry> storage,
                                             const Json& args) {
  auto id = require_arg(arg_str(args, "node_id"), "нужен node_id");
  if (!id) co_return id.error();
  auto node = co_await client::restore_from_trash(*storage->client, std::move(id).value());
  if (!node) co_return node.error();
  co_return node->serialize();
}

// The node id is required, so a request without one stops here before anything is deleted. The
// call returns only a status, hence the fixed reply on success.
asio::awaitable<CommandResult> trash_delete(std::shared_ptr<Service>,
                                            std::shared_ptr<StorageEntry> storage,
                                            const Json& args) {
  auto id = require_arg(arg_str(args, "node_id"), "нужен node_id");
  if (!id) co_return id.error();
  Status deleted = co_await client::delete_forever(*storage->client, *id);
  if (!deleted) co_return deleted.error();
  co_return Json{{"ok", true}};
}

// Takes no arguments and asks for no confirmation: whoever issues the command must have obtained
// it already. The client's result is the reply.
asio::awaitable<CommandResult> trash_empty(std::shared_ptr<Service>,
                                           std::shared_ptr<StorageEntry> storage, const Json&) {
  co_return co_await client::empty_trash(*storage->client);
}

// The handlers take a storage entry as an extra parameter, which Command::run does not have;
// on_storage adapts each to the signature the table needs.
constexpr Command kCommands[] = {
    {"trash_list", &cmd::on_storage<&trash_list>},
    {"trash_restore", &cmd::on_storage<&trash_restore>},
    {"trash_delete", &cmd::on_storage<&trash_delete>},
    {"trash_empty", &cmd::on_storage<&trash_empty>},
};

}  // namespace

// The array is static, so the pointers the dispatcher takes into it stay valid.
std::span<const Command> trash_commands() { return kCommands; }

}  // namespace bm
