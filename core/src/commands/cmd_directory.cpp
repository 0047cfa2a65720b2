// The directory commands: the organisation's people, groups and departments,
// partner organisations with their representatives, the directory-service
// (LDAP) groups with their members, and the shares that a node grants to
// those groups. The server answers from its directory; each command sends
// exactly one request, never follows pages and passes the answer on as it
// came. Page sizes are fixed by the operations, never by the caller.

#include "client/api_client.h"
#include "client/ops/directory.h"
#include "commands/cmd_common.h"
#include "commands/dispatcher.h"
#include "instance/service.h"

namespace bm {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using args::arg_str;
using args::arg_u64;
using args::require_str;

// Needs either a non-empty `q` or the kind "group"; with neither it ends before a request is made.
// The `storage` parameter is held by value, here and in the handlers below, so the entry stays
// alive while the coroutine is suspended on the server's answer.
asio::awaitable<CommandResult> directory_search(std::shared_ptr<Service>,
                                                std::shared_ptr<StorageEntry> storage,
                                                const Json& args) {
  auto q = arg_str(args, "q");
  // An empty text counts as no query: {"q": "", "kind": "group"} lists the groups without a query,
  // while {"q": ""} alone is refused below exactly like a missing `q`.
  if (q && q->empty()) q.reset();
  // The kind is not checked against a list here; next to a query, whatever text it holds is passed
  // on. An absent kind compares unequal to "group", so it does not lift the need for a query.
  auto kind = arg_str(args, "kind");
  // Listing every group needs no query; people are only ever searched for.
  if (!q && kind != "group") co_return CoreError::message("нужен q");
  co_return co_await client::directory_search(*storage->client, std::move(q), std::move(kind));
}

// Nothing is read from the request arguments, so there is nothing to refuse before the call.
asio::awaitable<CommandResult> directory_departments(std::shared_ptr<Service>,
                                                     std::shared_ptr<StorageEntry> storage,
                                                     const Json&) {
  co_return co_await client::directory_departments(*storage->client);
}

asio::awaitable<CommandResult> directory_members(std::shared_ptr<Service>,
                                                 std::shared_ptr<StorageEntry> storage,
                                                 const Json& args) {
  auto path = require_str(args, "path");
  if (!path) co_return path.error();
  // The cursor stays optional all the way to the operation: a missing one is passed as absent, not
  // as an empty text. To go on through a long list the caller has to repeat the command with a
  // cursor, since one call makes one request.
  auto cursor = arg_str(args, "cursor");
  co_return co_await client::directory_members(*storage->client, std::move(path).value(),
                                               std::move(cursor));
}

asio::awaitable<CommandResult> counterparties(std::shared_ptr<Service>,
                                              std::shared_ptr<StorageEntry> storage,
                                              const Json& args) {
  // Neither argument can fail: an offset that is not a plain non-negative
  // integer starts from the beginning, and the query is sent even when empty.
  uint64_t offset = arg_u64(args, "offset");
  // A missing `q` and an empty one become the same empty text, the reverse of directory_search,
  // which turns an empty text into no query.
  std::string q = arg_str(args, "q").value_or(std::string());
  co_return co_await client::counterparties(*storage->client, std::move(q), offset);
}

// The partner organisation is named by `group_id`, the same key that ldap_group_members uses for a
// directory-service group; the two ids go to different operations.
asio::awaitable<CommandResult> counterparty_representatives(std::shared_ptr<Service>,
                                                            std::shared_ptr<StorageEntry> storage,
                                                            const Json& args) {
  auto id = require_str(args, "group_id");
  if (!id) co_return id.error();
  co_return co_await client::counterparty_representatives(*storage->client, std::move(id).value());
}

asio::awaitable<CommandResult> ldap_groups(std::shared_ptr<Service>,
                                           std::shared_ptr<StorageEntry> storage,
                                           const Json& args) {
  // No query is needed here: without `q` the operation gets an empty text, and the command has no
  // refusal of its own.
  std::string q = arg_str(args, "q").value_or(std::string());
  co_return co_await client::ldap_groups(*storage->client, std::move(q));
}

asio::awaitable<CommandResult> ldap_group_members(std::shared_ptr<Service>,
                                                  std::shared_ptr<StorageEntry> storage,
                                                  const Json& args) {
  auto id = require_str(args, "group_id");
  if (!id) co_return id.error();
  co_return co_await client::ldap_group_members(*storage->client, std::move(id).value());
}

// Takes the id of a node, whereas the two commands after it take the id of a single share.
asio::awaitable<CommandResult> node_ldap_shares(std::shared_ptr<Service>,
                                                std::shared_ptr<StorageEntry> storage,
                                                const Json& args) {
  auto id = require_str(args, "node_id");
  if (!id) co_return id.error();
  co_return co_await client::node_ldap_shares(*storage->client, std::move(id).value());
}

// Passes on the operation's own answer, unlike ldap_share_remove, which has to build its reply
// itself.
asio::awaitable<CommandResult> ldap_share_sync(std::shared_ptr<Service>,
                                               std::shared_ptr<StorageEntry> storage,
                                               const Json& args) {
  auto id = require_str(args, "share_id");
  if (!id) co_return id.error();
  co_return co_await client::sync_ldap_share(*storage->client, std::move(id).value());
}

asio::awaitable<CommandResult> ldap_share_remove(std::shared_ptr<Service>,
                                                 std::shared_ptr<StorageEntry> storage,
                                                 const Json& args) {
  auto id = require_str(args, "share_id");
  if (!id) co_return id.error();
  // The operation yields only a Status, success or an error, so there is no server body to pass on
  // and a fixed {"ok": true} stands in for it.
  Status removed = co_await client::delete_ldap_share(*storage->client, std::move(id).value());
  if (!removed) co_return removed.error();
  co_return Json{{"ok", true}};
}

// The handlers here take a storage entry as well as the service and the arguments; cmd::on_storage
// adapts each to the two-parameter form that the table holds. A new handler with the same three
// parameters must be wrapped in the same way.
constexpr Command kCommands[] = {
    {"directory_search", &cmd::on_storage<&directory_search>},
    {"directory_departments", &cmd::on_storage<&directory_departments>},
    {"directory_members", &cmd::on_storage<&directory_members>},
    {"counterparties", &cmd::on_storage<&counterparties>},
    {"counterparty_representatives", &cmd::on_storage<&counterparty_representatives>},
    {"ldap_groups", &cmd::on_storage<&ldap_groups>},
    {"ldap_group_members", &cmd::on_storage<&ldap_group_members>},
    {"node_ldap_shares", &cmd::on_storage<&node_ldap_shares>},
    {"ldap_share_sync", &cmd::on_storage<&ldap_share_sync>},
    {"ldap_share_remove", &cmd::on_storage<&ldap_share_remove>},
};

}  // namespace

// The returned span does not own the table; it stays valid because kCommands has static storage
// duration.
std::span<const Command> directory_commands() { return kCommands; }

}  // namespace bm
