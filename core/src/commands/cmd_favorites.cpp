// The offline favourites commands: switching the feature on or off,
// bringing a storage's copies up to date with the server's favourites, and
// listing the copies on the device. The copying itself is
// favorites/offline_sync.h; every removal of the copies and every run take
// the process-wide favourites lock, so one cannot undo the other halfway.

#include "client/ops/nodes.h"
#include "commands/args.h"
#include "commands/cmd_common.h"
#include "commands/dispatcher.h"
#include "favorites/favorites_lock.h"
#include "favorites/offline_sync.h"
#include "fs/folders.h"
#include "instance/network.h"
#include "instance/service.h"
#include "runtime/runtime.h"
#include "settings/data_dir.h"

namespace bm {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;

constexpr const char* kPolicyForbids =
    "Политика организации не разрешает хранить файлы на устройстве";

asio::awaitable<bool> feature_on(Service& service) {
  auto settings = co_await service.settings().read();
  co_return settings->offline_favorites;
}

asio::awaitable<CommandResult> offline_favorites_set(std::shared_ptr<Service> service,
                                                     const Json& args) {
  bool on = args::arg_bool(args, "on").value_or(false);
  if (on && !service->policy()->offline_allowed()) co_return CoreError::message(kPolicyForbids);
  auto set_on = [on](Settings& s) { s.offline_favorites = on; };
  Status saved = co_await service->change_settings(std::move(set_on));
  if (!saved) co_return saved.error();
  if (!on) {
    Status removed = co_await favorites::remove_all_copies(favorites_dir(service->data_dir()));
    if (!removed) co_return removed.error();
  }
  co_return Json{{"on", on}};
}

// The API path of the server's favourites place: the `list` text of the
// first item of kind "favorites".
std::optional<std::string> favorites_list_path(const Json& places) {
  auto items = places.find("items");
  if (!places.is_object() || items == places.end() || !items->is_array()) return std::nullopt;
  for (const auto& item : *items) {
    if (!item.is_object()) continue;
    auto kind = item.find("kind");
    if (kind == item.end() || *kind != "favorites") continue;
    auto list = item.find("list");
    if (list == item.end() || !list->is_string()) return std::nullopt;
    return list->get<std::string>();
  }
  return std::nullopt;
}

asio::awaitable<CommandResult> offline_favorites_sync(std::shared_ptr<Service> service,
                                                      const Json& args) {
  bool on = co_await feature_on(*service);
  if (!on) co_return Json{{"on", false}};
  if (network_paused(*service)) co_return Json{{"on", true}, {"waiting_wifi", true}};
  const auto all_copies = favorites_dir(service->data_dir());
  if (!service->policy()->offline_allowed()) {
    Status removed = co_await favorites::remove_all_copies(all_copies);
    if (!removed) co_return removed.error();
    co_return Json{{"on", true}, {"blocked", true}};
  }
  auto storage = co_await cmd::storage_for(*service, args);
  if (!storage) co_return storage.error();
  auto places = co_await client::places(*storage->client);
  if (!places) co_return places.error();
  auto list = favorites_list_path(*places);
  if (!list) co_return CoreError::message("Сервер не отдаёт «Избранное»");
  auto nodes = co_await client::list_place(*storage->client, *list, favorites::kMaxFavorites);
  if (!nodes) co_return nodes.error();

  auto held = co_await favorites::favorites_lock().lock();
  // The feature may have been switched off, or the policy may have come to
  // forbid copies, while the server was asked: the copies removed then
  // must not come back.
  bool still_on = co_await feature_on(*service);
  if (!still_on) co_return Json{{"on", false}};
  if (!service->policy()->offline_allowed()) {
    auto remove = [&all_copies] { return remove_dir_quiet(all_copies); };
    Status removed = co_await runtime::spawn_blocking(std::move(remove));
    if (!removed) co_return removed.error();
    co_return Json{{"on", true}, {"blocked", true}};
  }
  auto report = co_await favorites::sync_offline_favorites(
      safe_join(all_copies, storage->key), std::move(nodes).value(), storage->client);
  if (!report) co_return report.error();
  Json reply = report->serialize();
  reply["on"] = true;
  co_return reply;
}

asio::awaitable<CommandResult> offline_favorites_list(std::shared_ptr<Service> service,
                                                      const Json& args) {
  std::optional<std::string> key = args::arg_str(args, "storage_key");
  if (!key) {
    auto settings = co_await service->settings().read();
    if (settings->storages.empty()) co_return CoreError::message("нет хранилища");
    key = settings->storages.front().key;
  }
  auto folder = safe_join(favorites_dir(service->data_dir()), *key);
  auto list = [&folder] { return favorites::list_offline_favorites(folder); };
  auto copies = co_await runtime::spawn_blocking(std::move(list));
  Json items = Json::array();
  for (const auto& [entry, path] : copies)
    items.push_back(favorites::offline_favorite_json(entry, path));
  co_return Json{{"items", std::move(items)}};
}

constexpr Command kCommands[] = {
    {"offline_favorites_set", &offline_favorites_set},
    {"offline_favorites_sync", &offline_favorites_sync},
    {"offline_favorites_list", &offline_favorites_list},
};

}  // namespace

std::span<const Command> favorites_commands() { return kCommands; }

}  // namespace bm
