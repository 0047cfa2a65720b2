// The sharing commands: the shares of a node, granting, changing and
// removing one, the shares the signed-in user made, declining a share given
// to the signed-in user, the organisation's sharing policy, who has access to
// a node, asking the owner to share further, and sending a file by e-mail.
// The server does the work and judges its own sharing rules; only
// share_decline looks into an answer, to find the user's own share of a node.

#include "api/server_info.h"
#include "client/api_client.h"
#include "client/ops/nodes.h"
#include "client/ops/server.h"
#include "client/ops/sharing.h"
#include "commands/cmd_common.h"
#include "commands/dispatcher.h"
#include "instance/service.h"

namespace bm {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using args::arg_str;
using args::copy_body_keys;
using args::require_arg;
using args::require_str;

asio::awaitable<CommandResult> shares_list(std::shared_ptr<Service>,
                                           std::shared_ptr<StorageEntry> storage,
                                           const Json& args) {
  auto node = require_arg(arg_str(args, "node_id"), "нужен node_id");
  if (!node) co_return node.error();
  co_return co_await client::node_shares(*storage->client, std::move(node).value());
}

asio::awaitable<CommandResult> share_add(std::shared_ptr<Service>,
                                         std::shared_ptr<StorageEntry> storage, const Json& args) {
  auto node = require_arg(arg_str(args, "node_id"), "нужен node_id");
  if (!node) co_return node.error();
  auto recipient = require_arg(arg_str(args, "recipient_id"), "нужен recipient_id");
  if (!recipient) co_return recipient.error();
  std::string role = arg_str(args, "role").value_or("viewer");
  co_return co_await client::add_share(*storage->client, std::move(node).value(),
                                       std::move(recipient).value(), std::move(role));
}

asio::awaitable<CommandResult> share_update(std::shared_ptr<Service>,
                                            std::shared_ptr<StorageEntry> storage,
                                            const Json& args) {
  auto share = require_arg(arg_str(args, "share_id"), "нужен share_id");
  if (!share) co_return share.error();
  auto role = require_arg(arg_str(args, "role"), "нужна role");
  if (!role) co_return role.error();
  co_return co_await client::update_share(*storage->client, std::move(share).value(),
                                          std::move(role).value());
}

asio::awaitable<CommandResult> share_remove(std::shared_ptr<Service>,
                                            std::shared_ptr<StorageEntry> storage,
                                            const Json& args) {
  auto share = require_arg(arg_str(args, "share_id"), "нужен share_id");
  if (!share) co_return share.error();
  Status removed = co_await client::delete_share(*storage->client, std::move(share).value());
  if (!removed) co_return removed.error();
  co_return Json{{"ok", true}};
}

asio::awaitable<CommandResult> shares_outgoing(std::shared_ptr<Service>,
                                               std::shared_ptr<StorageEntry> storage, const Json&) {
  co_return co_await client::outgoing_shares(*storage->client);
}

// The id of the first share in a node's list of shares whose recipient is the
// signed-in user: a recipient of kind "user" (no kind, or one that is not a
// text, counts as "user") whose id is "u:{user id}" or the bare user id.
// Shares given to a group or a team name the group, so they are never found.
std::optional<std::string> own_share_id(const Json& answer, const std::string& user_id) {
  if (user_id.empty() || !answer.is_object()) return std::nullopt;
  const std::string prefixed = "u:" + user_id;
  const auto* items = args::find(answer, "items");
  if (items == nullptr || !items->is_array()) return std::nullopt;
  for (const auto& item : *items) {
    const auto* recipient = args::find(item, "recipient");
    if (recipient == nullptr || !recipient->is_object()) continue;
    const auto* kind = args::find(*recipient, "kind");
    if (kind != nullptr && kind->is_string() && kind->get_ref<const std::string&>() != "user") {
      continue;
    }
    const auto* id = args::find(*recipient, "id");
    if (id == nullptr || !id->is_string()) continue;
    const auto& text = id->get_ref<const std::string&>();
    if (text != prefixed && text != user_id) continue;
    const auto* share_id = args::find(item, "id");
    if (share_id == nullptr || !share_id->is_string()) continue;
    return share_id->get<std::string>();
  }
  return std::nullopt;
}

// No share of the signed-in user on the node: what is left was given to a
// group or a team, and only the folder's owner can withdraw it.
CoreError group_share_refusal() {
  api::ErrorDetail detail;
  detail.code = "group_share";
  detail.message =
      "Доступ выдан группе или команде: отказаться от него может только владелец папки.";
  return CoreError::api(std::move(detail), 409);
}

asio::awaitable<CommandResult> share_decline(std::shared_ptr<Service>,
                                             std::shared_ptr<StorageEntry> storage,
                                             const Json& args) {
  client::ApiClient& client = *storage->client;
  std::optional<std::string> share_id = arg_str(args, "share_id");
  if (!share_id) {
    auto node = require_arg(arg_str(args, "node_id"), "нужен node_id или share_id");
    if (!node) co_return node.error();
    auto me = co_await client::me(client);
    if (!me) co_return me.error();
    std::string user_id = me->user_id.value_or("");
    auto shares = co_await client::node_shares(client, std::move(node).value());
    if (!shares) co_return shares.error();
    share_id = own_share_id(*shares, user_id);
    if (!share_id) co_return group_share_refusal();
  }
  Status declined = co_await client::decline_share(client, std::move(*share_id));
  if (!declined) co_return declined.error();
  co_return Json{{"ok", true}};
}

asio::awaitable<CommandResult> share_policy(std::shared_ptr<Service>,
                                            std::shared_ptr<StorageEntry> storage, const Json&) {
  co_return co_await client::share_policy(*storage->client);
}

asio::awaitable<CommandResult> access_summary(std::shared_ptr<Service>,
                                              std::shared_ptr<StorageEntry> storage,
                                              const Json& args) {
  auto node = require_str(args, "node_id");
  if (!node) co_return node.error();
  co_return co_await client::access_summary(*storage->client, *node);
}

asio::awaitable<CommandResult> reshare_request(std::shared_ptr<Service>,
                                               std::shared_ptr<StorageEntry> storage,
                                               const Json& args) {
  Json body =
      copy_body_keys(args, {"node_id", "recipient_id", "recipient_email", "role", "message"});
  co_return co_await client::request_reshare(*storage->client, std::move(body));
}

asio::awaitable<CommandResult> send_by_mail(std::shared_ptr<Service>,
                                            std::shared_ptr<StorageEntry> storage,
                                            const Json& args) {
  auto node = require_str(args, "node_id");
  if (!node) co_return node.error();
  Json body = copy_body_keys(args, {"to", "message", "mode"});
  co_return co_await client::send_by_mail(*storage->client, std::move(node).value(),
                                          std::move(body));
}

constexpr Command kCommands[] = {
    {"shares_list", &cmd::on_storage<&shares_list>},
    {"share_add", &cmd::on_storage<&share_add>},
    {"share_update", &cmd::on_storage<&share_update>},
    {"share_remove", &cmd::on_storage<&share_remove>},
    {"shares_outgoing", &cmd::on_storage<&shares_outgoing>},
    {"share_decline", &cmd::on_storage<&share_decline>},
    {"share_policy", &cmd::on_storage<&share_policy>},
    {"access_summary", &cmd::on_storage<&access_summary>},
    {"reshare_request", &cmd::on_storage<&reshare_request>},
    {"send_by_mail", &cmd::on_storage<&send_by_mail>},
};

}  // namespace

std::span<const Command> sharing_commands() { return kCommands; }

}  // namespace bm
