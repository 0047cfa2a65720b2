// The public link commands: the organisation's link policy and the server's
// ready-made link offers, the links of a node, creating, changing and
// deleting one, sending one by e-mail, switching its e-mail code on or off,
// and the state of a publication approval. The server judges access levels,
// expiry, passwords and approvals; the commands only shape the bodies.

#include "client/api_client.h"
#include "client/ops/sharing.h"
#include "commands/cmd_common.h"
#include "commands/dispatcher.h"
#include "instance/service.h"

namespace bm {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using args::arg_bool;
using args::arg_str;
using args::copy_body_keys;
using args::find;
using args::require_arg;
using args::require_str;

asio::awaitable<CommandResult> link_policy(std::shared_ptr<Service>,
                                           std::shared_ptr<StorageEntry> storage, const Json&) {
  co_return co_await client::link_policy(*storage->client);
}

// The node id is checked before the request, so a call without it ends with the local message and
// never reaches the server.
asio::awaitable<CommandResult> links_list(std::shared_ptr<Service>,
                                          std::shared_ptr<StorageEntry> storage, const Json& args) {
  auto node = require_arg(arg_str(args, "node_id"), "нужен node_id");
  if (!node) co_return node.error();
  co_return co_await client::node_links(*storage->client, std::move(node).value());
}

// A whole number written without sign, fraction or exponent: the request
// reader keeps exactly those as unsigned integers.
void set_whole_number(Json& body, const Json& args, const char* key) {
  // So 7 and 0 are copied, while -1, 7.5, the text "7" and null leave the key out, and the caller
  // is not told.
  const auto* v = find(args, key);
  if (v != nullptr && v->is_number_unsigned()) body[key] = *v;
}

// Treats an empty text like a missing one, so a blank form field does not send, say, "password":
// "" for a new link.
void set_non_empty_text(Json& body, const Json& args, const char* key) {
  auto v = arg_str(args, key);
  if (v && !v->empty()) body[key] = std::move(*v);
}

// The body of link_create, key by key; a value that does not fit its key's
// rule leaves the key out.
Json new_link_body(const Json& args) {
  Json body = Json::object();
  // The one key that is always present. The default "view" replaces only a missing text; an empty
  // one would be sent as it is.
  body["access"] = arg_str(args, "access").value_or("view");
  set_whole_number(body, args, "expires_in_days");
  set_whole_number(body, args, "downloads_limit");
  // An explicit false is sent as well; only a missing value leaves the choice to the server.
  if (auto identity = arg_bool(args, "require_identity")) body["require_identity"] = *identity;
  set_non_empty_text(body, args, "expires_at");
  set_non_empty_text(body, args, "password");
  set_non_empty_text(body, args, "name");
  // The offer id is tested for null as well as for presence, because arg_offer_id can return a
  // JSON null as a present value. For a new link there is no offer to take off, so null is left
  // out.
  if (auto offer = args::arg_offer_id(args); offer && !offer->is_null()) {
    body["offer_id"] = std::move(*offer);
  }
  // The list is copied whole if it is a non-empty array; its elements are not checked here, so the
  // server gets them as the caller wrote them.
  if (const auto* emails = find(args, "emails"); emails && emails->is_array() && !emails->empty()) {
    body["emails"] = *emails;
  }
  // For example, {"expires_in_days": 7, "password": "", "emails": []} becomes {"access": "view",
  // "expires_in_days": 7}: the blank password and the empty list are both dropped.
  return body;
}

// Only a missing node id stops the command. Values that new_link_body drops raise no error, so a
// caller that mistypes a limit gets a link without that limit in the request.
asio::awaitable<CommandResult> link_create(std::shared_ptr<Service>,
                                           std::shared_ptr<StorageEntry> storage,
                                           const Json& args) {
  auto node = require_arg(arg_str(args, "node_id"), "нужен node_id");
  if (!node) co_return node.error();
  Json body = new_link_body(args);
  co_return co_await client::create_link(*storage->client, std::move(node).value(),
                                         std::move(body));
}

asio::awaitable<CommandResult> link_delete(std::shared_ptr<Service>,
                                           std::shared_ptr<StorageEntry> storage,
                                           const Json& args) {
  auto link = require_arg(arg_str(args, "link_id"), "нужен link_id");
  if (!link) co_return link.error();
  // The operation returns no body, only success or an error, so the reply is built here.
  Status deleted = co_await client::delete_link(*storage->client, std::move(link).value());
  if (!deleted) co_return deleted.error();
  co_return Json{{"ok", true}};
}

// Asks for the state once and returns it; a caller that waits for a decision has to repeat the
// command.
asio::awaitable<CommandResult> link_approval(std::shared_ptr<Service>,
                                             std::shared_ptr<StorageEntry> storage,
                                             const Json& args) {
  auto approval = require_arg(arg_str(args, "approval_id"), "нужен approval_id");
  if (!approval) co_return approval.error();
  co_return co_await client::link_approval(*storage->client, std::move(approval).value());
}

asio::awaitable<CommandResult> link_update(std::shared_ptr<Service>,
                                           std::shared_ptr<StorageEntry> storage,
                                           const Json& args) {
  auto link = require_str(args, "link_id");
  if (!link) co_return link.error();
  // The filters of new_link_body are not applied here, and no default access is added, so an
  // update that does not mention the access does not set it to "view". "downloads_limit" and
  // "emails" are not in the list, so this command does not send them even if the caller gives
  // them.
  Json body = copy_body_keys(
      args, {"access", "expires_in_days", "expires_at", "password", "name", "require_identity"});
  // Unlike a new link, a null offer is sent: it takes the offer off the link.
  if (auto offer = args::arg_offer_id(args)) body["offer_id"] = std::move(*offer);
  co_return co_await client::update_link(*storage->client, std::move(link).value(),
                                         std::move(body));
}

asio::awaitable<CommandResult> link_email(std::shared_ptr<Service>,
                                          std::shared_ptr<StorageEntry> storage, const Json& args) {
  auto link = require_str(args, "link_id");
  if (!link) co_return link.error();
  // Neither key is required at this point: a request without "to" is not refused here, and the
  // answer is left to the server.
  Json body = copy_body_keys(args, {"to", "message"});
  co_return co_await client::link_send_email(*storage->client, std::move(link).value(),
                                             std::move(body));
}

// One command serves both directions: `off` set to true disables the code, and a missing or false
// `off` enables it.
asio::awaitable<CommandResult> link_email_code(std::shared_ptr<Service>,
                                               std::shared_ptr<StorageEntry> storage,
                                               const Json& args) {
  auto link = require_str(args, "link_id");
  if (!link) co_return link.error();
  // Leaves before the body is built, so "allowed" and "password" have no effect when the code is
  // switched off.
  if (arg_bool(args, "off").value_or(false)) {
    co_return co_await client::disable_link_email_code(*storage->client, std::move(link).value());
  }
  Json body = copy_body_keys(args, {"allowed", "password"});
  co_return co_await client::enable_link_email_code(*storage->client, std::move(link).value(),
                                                    std::move(body));
}

asio::awaitable<CommandResult> link_offers(std::shared_ptr<Service>,
                                           std::shared_ptr<StorageEntry> storage, const Json&) {
  co_return co_await client::link_offers(*storage->client);
}

// Each handler takes a storage entry, so each goes through cmd::on_storage. The texts are the
// names the commands are registered under and need not match the client operations: "link_email"
// calls link_send_email, for instance.
constexpr Command kCommands[] = {
    {"link_policy", &cmd::on_storage<&link_policy>},
    {"links_list", &cmd::on_storage<&links_list>},
    {"link_create", &cmd::on_storage<&link_create>},
    {"link_delete", &cmd::on_storage<&link_delete>},
    {"link_approval", &cmd::on_storage<&link_approval>},
    {"link_update", &cmd::on_storage<&link_update>},
    {"link_email", &cmd::on_storage<&link_email>},
    {"link_email_code", &cmd::on_storage<&link_email_code>},
    {"link_offers", &cmd::on_storage<&link_offers>},
};

}  // namespace

// Gives out a view of the static table, not a copy; kCommands itself is local to this file, so
// other command files can use the same name.
std::span<const Command> link_commands() { return kCommands; }

}  // namespace bm
