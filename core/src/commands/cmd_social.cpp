// The social commands of a storage: the comments of a node, the user's
// notifications, the storage's tags and the tags of a node, and a node's
// notification subscription. Each is one REST request. The free texts that a
// user types (a comment, a tag name) are trimmed of Unicode white space
// before they leave, and a comment or tag name with nothing left is refused
// here; ids are sent exactly as given.

#include "client/api_client.h"
#include "client/ops/social.h"
#include "commands/cmd_common.h"
#include "commands/dispatcher.h"
#include "encoding/text_trim.h"
#include "instance/service.h"

namespace bm {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using args::arg_bool;
using args::arg_str;
using args::arg_str_list;
using args::require_str;

Json ok_object() { return Json{{"ok", true}}; }

asio::awaitable<CommandResult> comments(std::shared_ptr<Service>,
                                        std::shared_ptr<StorageEntry> storage, const Json& args) {
  auto node = require_str(args, "node_id");
  if (!node) co_return node.error();
  auto cursor = arg_str(args, "cursor");
  co_return co_await client::comments(*storage->client, std::move(node).value(), std::move(cursor));
}

asio::awaitable<CommandResult> comment_add(std::shared_ptr<Service>,
                                           std::shared_ptr<StorageEntry> storage,
                                           const Json& args) {
  // The text is judged before the node it belongs to.
  auto raw = require_str(args, "text");
  if (!raw) co_return raw.error();
  std::string text = trim_unicode(*raw);
  if (text.empty()) co_return CoreError::message("Комментарий пустой");
  auto node = require_str(args, "node_id");
  if (!node) co_return node.error();
  co_return co_await client::add_comment(*storage->client, std::move(node).value(),
                                         std::move(text));
}

asio::awaitable<CommandResult> comment_edit(std::shared_ptr<Service>,
                                            std::shared_ptr<StorageEntry> storage,
                                            const Json& args) {
  auto id = require_str(args, "comment_id");
  if (!id) co_return id.error();
  auto raw = require_str(args, "text");
  if (!raw) co_return raw.error();
  // A text of blanks goes out as the empty text: the server decides whether
  // an edit may empty a comment.
  std::string text = trim_unicode(*raw);
  co_return co_await client::edit_comment(*storage->client, std::move(id).value(), std::move(text));
}

asio::awaitable<CommandResult> comment_delete(std::shared_ptr<Service>,
                                              std::shared_ptr<StorageEntry> storage,
                                              const Json& args) {
  auto id = require_str(args, "comment_id");
  if (!id) co_return id.error();
  Status deleted = co_await client::delete_comment(*storage->client, std::move(id).value());
  if (!deleted) co_return deleted.error();
  co_return ok_object();
}

asio::awaitable<CommandResult> notifications(std::shared_ptr<Service>,
                                             std::shared_ptr<StorageEntry> storage, const Json&) {
  co_return co_await client::notifications(*storage->client);
}

asio::awaitable<CommandResult> notifications_read(std::shared_ptr<Service>,
                                                  std::shared_ptr<StorageEntry> storage,
                                                  const Json& args) {
  auto ids = arg_str_list(args, "ids");
  bool all = arg_bool(args, "all").value_or(false);
  if (ids.empty() && !all) co_return CoreError::message("нужны ids или all");
  auto marked = co_await client::mark_notifications_read(*storage->client, std::move(ids), all);
  if (!marked) co_return marked.error();
  co_return ok_object();
}

asio::awaitable<CommandResult> tags(std::shared_ptr<Service>, std::shared_ptr<StorageEntry> storage,
                                    const Json&) {
  co_return co_await client::tags(*storage->client);
}

asio::awaitable<CommandResult> tag_create(std::shared_ptr<Service>,
                                          std::shared_ptr<StorageEntry> storage, const Json& args) {
  auto raw = require_str(args, "name");
  if (!raw) co_return raw.error();
  std::string name = trim_unicode(*raw);
  if (name.empty()) co_return CoreError::message("Имя тега пустое");
  auto color = arg_str(args, "color");
  co_return co_await client::create_tag(*storage->client, std::move(name), std::move(color));
}

asio::awaitable<CommandResult> tag_nodes(std::shared_ptr<Service>,
                                         std::shared_ptr<StorageEntry> storage, const Json& args) {
  auto id = require_str(args, "tag_id");
  if (!id) co_return id.error();
  auto cursor = arg_str(args, "cursor");
  co_return co_await client::tag_nodes(*storage->client, std::move(id).value(), std::move(cursor));
}

asio::awaitable<CommandResult> node_tags(std::shared_ptr<Service>,
                                         std::shared_ptr<StorageEntry> storage, const Json& args) {
  auto node = require_str(args, "node_id");
  if (!node) co_return node.error();
  co_return co_await client::node_tags(*storage->client, std::move(node).value());
}

asio::awaitable<CommandResult> node_tags_set(std::shared_ptr<Service>,
                                             std::shared_ptr<StorageEntry> storage,
                                             const Json& args) {
  // No list at all is the empty list: the node then keeps no tag.
  auto tag_ids = arg_str_list(args, "tag_ids");
  auto node = require_str(args, "node_id");
  if (!node) co_return node.error();
  co_return co_await client::set_node_tags(*storage->client, std::move(node).value(),
                                           std::move(tag_ids));
}

asio::awaitable<CommandResult> subscription(std::shared_ptr<Service>,
                                            std::shared_ptr<StorageEntry> storage,
                                            const Json& args) {
  auto node = require_str(args, "node_id");
  if (!node) co_return node.error();
  co_return co_await client::subscription(*storage->client, std::move(node).value());
}

asio::awaitable<CommandResult> subscription_set(std::shared_ptr<Service>,
                                                std::shared_ptr<StorageEntry> storage,
                                                const Json& args) {
  auto events = arg_str_list(args, "events");
  auto channels = arg_str_list(args, "channels");
  // Events with nowhere to send them are a half-filled form; no events and
  // no channels is a plain unsubscribe.
  if (!events.empty() && channels.empty()) {
    co_return CoreError::message("Выберите, куда присылать");
  }
  auto node = require_str(args, "node_id");
  if (!node) co_return node.error();
  co_return co_await client::set_subscription(*storage->client, std::move(node).value(),
                                              std::move(events), std::move(channels));
}

constexpr Command kCommands[] = {
    {"comments", &cmd::on_storage<&comments>},
    {"comment_add", &cmd::on_storage<&comment_add>},
    {"comment_edit", &cmd::on_storage<&comment_edit>},
    {"comment_delete", &cmd::on_storage<&comment_delete>},
    {"notifications", &cmd::on_storage<&notifications>},
    {"notifications_read", &cmd::on_storage<&notifications_read>},
    {"tags", &cmd::on_storage<&tags>},
    {"tag_create", &cmd::on_storage<&tag_create>},
    {"tag_nodes", &cmd::on_storage<&tag_nodes>},
    {"node_tags", &cmd::on_storage<&node_tags>},
    {"node_tags_set", &cmd::on_storage<&node_tags_set>},
    {"subscription", &cmd::on_storage<&subscription>},
    {"subscription_set", &cmd::on_storage<&subscription_set>},
};

}  // namespace

std::span<const Command> social_commands() { return kCommands; }

}  // namespace bm
