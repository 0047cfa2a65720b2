// The browsing commands: the storages of the account and the subfolders of a
// folder, a folder's content, one page of the change feed, the server's
// places and their items merged with the local recent list, the upkeep of
// that list, search, and the record, events and viewers of one node. Every
// command resolves its storage before it reads any other argument.

#include "account/recent.h"
#include "api/changes.h"
#include "api/storage.h"
#include "client/api_client.h"
#include "client/ops/account.h"
#include "client/ops/changes.h"
#include "client/ops/nodes.h"
#include "client/ops/server.h"
#include "commands/cmd_common.h"
#include "commands/dispatcher.h"
#include "encoding/text_trim.h"
#include "instance/service.h"

namespace bm {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using args::arg_str;
using args::require_arg;

// An absent number becomes null, not 0, so a reader can tell an unknown limit from a limit of
// zero.
Json opt_number(const std::optional<uint64_t>& v) { return v ? Json(*v) : Json(nullptr); }

// One storage of the account as a folder picker shows it.
Json storage_map(const api::Storage& s) {
  // Stays null when the storage has no quota record. When there is one, both keys are written, and
  // either may hold null.
  Json quota = nullptr;
  if (s.quota)
    quota = Json{{"limit", opt_number(s.quota->limit)}, {"used", opt_number(s.quota->used)}};
  // The starting value also serves the Unknown case, which leaves it as it is. The switch has no
  // default label, so a compiler can warn when a new kind is not handled.
  const char* kind = "unknown";
  switch (s.kind) {
    case api::StorageKind::Personal:
      kind = "personal";
      break;
    case api::StorageKind::SharedWithMe:
      kind = "shared_with_me";
      break;
    case api::StorageKind::Team:
      kind = "team";
      break;
    case api::StorageKind::External:
      kind = "external";
      break;
    case api::StorageKind::Unknown:
      break;
  }
  return Json{{"can", s.can ? s.can->serialize() : Json(nullptr)},
              {"id", s.id},
              {"kind", kind},
              {"quota", quota},
              {"root_id", s.root_id},
              {"title", s.title}};
}

// The reply has two shapes: node maps of subfolders when `folder_id` is a text, and storage maps
// when it is absent or of another type. `args` is held by reference, so the caller must keep it
// alive until the coroutine ends.
asio::awaitable<CommandResult> list_remote(std::shared_ptr<Service>,
                                           std::shared_ptr<StorageEntry> storage,
                                           const Json& args) {
  auto folder = arg_str(args, "folder_id");
  if (folder) {
    auto children = co_await client::list_children(*storage->client, *folder);
    if (!children) co_return children.error();
    Json out = Json::array();
    for (const auto& node : *children) {
      // The children arrive as files and folders together; files are dropped here, so a folder
      // that holds only files gives an empty array.
      if (node.is_folder()) out.push_back(node.serialize());
    }
    co_return out;
  }
  auto page = co_await client::storages(*storage->client);
  if (!page) co_return page.error();
  Json out = Json::array();
  for (const auto& s : page->items) out.push_back(storage_map(s));
  co_return out;
}

asio::awaitable<CommandResult> list_children(std::shared_ptr<Service>,
                                             std::shared_ptr<StorageEntry> storage,
                                             const Json& args) {
  auto folder = require_arg(arg_str(args, "folder_id"), "нужен folder_id");
  if (!folder) co_return folder.error();
  // Each page is written as it is read, so the folder's nodes are never held
  // all at once. The reply takes about as many bytes as the page bodies.
  cmd::NodeMapsText text;
  // The callback holds `text` by reference, which works because `text` lives in this coroutine
  // until the awaited listing has ended. The room asked for is the body size plus a quarter: a
  // body of 40000 bytes asks for 50000.
  client::ChildrenPageFn add_page = [&text](std::vector<api::Node>& items, uint64_t body_bytes) {
    text.add(items, static_cast<size_t>(body_bytes + body_bytes / 4));
  };
  auto listed =
      co_await client::list_children_pages(*storage->client, *folder, std::move(add_page));
  // A failure on a later page drops the pages already written, so the caller gets either the whole
  // folder or an error, not a partial list.
  if (!listed) co_return listed.error();
  co_return std::move(text).take();
}

asio::awaitable<CommandResult> changes(std::shared_ptr<Service>,
                                       std::shared_ptr<StorageEntry> storage, const Json& args) {
  // A missing or negative limit gives 200 and 5000 is cut to 1000, while 0 stays 0. The upper
  // bound also means the cast to 32 bits loses nothing.
  auto limit = static_cast<uint32_t>(cmd::count_arg(args, "limit", 200, 1000));
  auto cursor = arg_str(args, "cursor");
  auto page = co_await client::changes(*storage->client, cursor, 0, limit);
  if (!page) co_return page.error();
  co_return api::changes_page_to_value(std::move(page).value());
}

asio::awaitable<CommandResult> places(std::shared_ptr<Service>,
                                      std::shared_ptr<StorageEntry> storage, const Json&) {
  co_return co_await client::places(*storage->client);
}

asio::awaitable<CommandResult> place_items(std::shared_ptr<Service> service,
                                           std::shared_ptr<StorageEntry> storage,
                                           const Json& args) {
  auto list = require_arg(arg_str(args, "list"), "нужен list");
  if (!list) co_return list.error();
  // Without a usable `max` the listing asks for 2000 items; larger wishes are cut to 10000.
  uint64_t max = cmd::count_arg(args, "max", 2000, 10000);
  auto items = co_await client::list_place(*storage->client, *list, max);
  if (!items) co_return items.error();
  // The local list is consulted only when `recent` is JSON true. A text "true" or a number 1
  // counts as absent, and the server's items go out alone.
  if (!args::arg_bool(args, "recent").value_or(false)) co_return cmd::node_maps(*items);
  // The merge works on JSON values, so the records are serialized first, in the server's order.
  std::vector<Json> server;
  server.reserve(items->size());
  for (const auto& node : *items) server.push_back(node.serialize());
  // The path is derived from the data folder and the storage's key. recent_add and recent_forget
  // build it the same way, and the three must stay in step or the merge would read another list
  // than the one being kept.
  auto path = recent::recent_path(service->data_dir(), storage->config.key);
  co_return co_await recent::recent_entries(std::move(path), std::move(server),
                                            service->unix_now());
}

// Works on the local list through the storage's key and does not use its client. Only the presence
// of `node` is tested here: a null or a value of any other type is passed on to
// recent::recent_add.
asio::awaitable<CommandResult> recent_add(std::shared_ptr<Service> service,
                                          std::shared_ptr<StorageEntry> storage, const Json& args) {
  const Json* node = args::find(args, "node");
  if (node == nullptr) co_return CoreError::message("нужен node");
  auto path = recent::recent_path(service->data_dir(), storage->config.key);
  Status added = co_await recent::recent_add(std::move(path), *node, service->unix_now());
  if (!added) co_return added.error();
  co_return Json{{"ok", true}};
}

// The counterpart of recent_add, which also leaves the storage's client alone. The empty text
// passes the check for `id`, since require_arg tests presence only.
asio::awaitable<CommandResult> recent_forget(std::shared_ptr<Service> service,
                                             std::shared_ptr<StorageEntry> storage,
                                             const Json& args) {
  auto id = require_arg(arg_str(args, "id"), "нужен id");
  if (!id) co_return id.error();
  auto path = recent::recent_path(service->data_dir(), storage->config.key);
  Status forgotten = co_await recent::recent_forget(std::move(path), std::move(id).value());
  if (!forgotten) co_return forgotten.error();
  co_return Json{{"ok", true}};
}

asio::awaitable<CommandResult> search(std::shared_ptr<Service>,
                                      std::shared_ptr<StorageEntry> storage, const Json& args) {
  auto raw = args::require_str(args, "q");
  if (!raw) co_return raw.error();
  // require_str refuses a missing or empty text, but a query of blanks gets past it and is empty
  // only after trimming. The second test therefore repeats the same error text, and the trimmed
  // query is what is sent.
  std::string q = trim_unicode(*raw);
  if (q.empty()) co_return CoreError::message("нужен q");
  auto storage_id = arg_str(args, "storage_id");
  auto cursor = arg_str(args, "cursor");
  auto page = co_await client::search(*storage->client, q, storage_id, cursor);
  if (!page) co_return page.error();
  co_return std::move(page).value().serialize();
}

// Takes one request or two: the node first, then the account, and the second only to tell whether
// the node's owner is the account itself.
asio::awaitable<CommandResult> node_info(std::shared_ptr<Service>,
                                         std::shared_ptr<StorageEntry> storage, const Json& args) {
  auto id = require_arg(arg_str(args, "node_id"), "нужен node_id");
  if (!id) co_return id.error();
  auto node = co_await client::node(*storage->client, *id);
  if (!node) co_return node.error();
  Json map = node->serialize();
  // Without an owner there is nothing to compare, so the account request is saved and the reply
  // has no `owner_is_me` key.
  if (!node->owner || node->owner->empty()) co_return map;
  auto me = co_await client::me(*storage->client);
  // A failed account request does not fail the command. The node map goes out without
  // `owner_is_me`, so a missing key means "not known", which is different from false.
  if (me) {
    const std::string& owner = *node->owner;
    // The owner is compared with both the user id and the login, and one match is enough. Each is
    // tested for presence first, because either may be absent.
    bool mine = (me->user_id && *me->user_id == owner) || (me->login && *me->login == owner);
    map["owner_is_me"] = mine;
  }
  co_return map;
}

asio::awaitable<CommandResult> node_events(std::shared_ptr<Service>,
                                           std::shared_ptr<StorageEntry> storage,
                                           const Json& args) {
  // Stricter than node_info: require_str also refuses an empty id before any request is made,
  // where require_arg would let it through.
  auto id = args::require_str(args, "node_id");
  if (!id) co_return id.error();
  auto cursor = arg_str(args, "cursor");
  co_return co_await client::node_events(*storage->client, *id, cursor);
}

asio::awaitable<CommandResult> node_views(std::shared_ptr<Service>,
                                          std::shared_ptr<StorageEntry> storage, const Json& args) {
  auto id = args::require_str(args, "node_id");
  if (!id) co_return id.error();
  co_return co_await client::node_views(*storage->client, *id);
}

// Reads no argument of its own; the storage found by on_storage decides which account is asked.
asio::awaitable<CommandResult> me_usage(std::shared_ptr<Service>,
                                        std::shared_ptr<StorageEntry> storage, const Json&) {
  co_return co_await client::usage(*storage->client);
}

// Each handler is a template argument of on_storage, so every entry is a plain function pointer
// and the table can be built at compile time. A new command needs a handler with the
// StorageHandler signature and a row here.
constexpr Command kCommands[] = {
    {"list_remote", &cmd::on_storage<&list_remote>},
    {"list_children", &cmd::on_storage<&list_children>},
    {"changes", &cmd::on_storage<&changes>},
    {"places", &cmd::on_storage<&places>},
    {"place_items", &cmd::on_storage<&place_items>},
    {"recent_add", &cmd::on_storage<&recent_add>},
    {"recent_forget", &cmd::on_storage<&recent_forget>},
    {"search", &cmd::on_storage<&search>},
    {"node_info", &cmd::on_storage<&node_info>},
    {"node_events", &cmd::on_storage<&node_events>},
    {"node_views", &cmd::on_storage<&node_views>},
    {"me_usage", &cmd::on_storage<&me_usage>},
};

}  // namespace

// The span only borrows the table, which has static storage and so outlives every caller.
std::span<const Command> browse_commands() { return kCommands; }

}  // namespace bm
