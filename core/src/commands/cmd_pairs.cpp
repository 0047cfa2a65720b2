// The sync pair commands: add a pair, move it to another local folder,
// remove it, pause and resume it, run it now, and replace its ignore masks.
// The work is the pair operations' (pairs/pair_ops.h); this family reads
// the arguments in their order and shapes the replies it builds itself.

#include "commands/args.h"
#include "commands/dispatcher.h"
#include "instance/network.h"
#include "instance/service.h"
#include "pairs/pair_ops.h"

namespace bm {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;
using args::arg_bool;
using args::arg_str;
using args::require_arg;
using args::require_str;

// Only the two exact names give one-way pairs; any other text is both ways.
SyncDirection direction_arg(const Json& args) {
  auto text = arg_str(args, "direction");
  if (text == "upload_only") return SyncDirection::UploadOnly;
  if (text == "download_only") return SyncDirection::DownloadOnly;
  return SyncDirection::Both;
}

Result<std::string> pair_id(const Json& args) {
  return require_arg(arg_str(args, "id"), "нужен id");
}

asio::awaitable<CommandResult> pair_add(std::shared_ptr<Service> service, const Json& args) {
  auto local_path = require_arg(arg_str(args, "local_path"), "нужен local_path");
  if (!local_path) co_return local_path.error();
  auto remote_root_id = require_arg(arg_str(args, "remote_root_id"), "нужен remote_root_id");
  if (!remote_root_id) co_return remote_root_id.error();
  co_return co_await pairs::pair_add(
      std::move(service), arg_str(args, "storage_key"), std::move(local_path).value(),
      std::move(remote_root_id).value(), arg_str(args, "remote_title").value_or(""),
      direction_arg(args));
}

asio::awaitable<CommandResult> pair_relocate(std::shared_ptr<Service> service, const Json& args) {
  auto id = require_str(args, "id");
  if (!id) co_return id.error();
  auto local_path = require_str(args, "local_path");
  if (!local_path) co_return local_path.error();
  co_return co_await pairs::pair_relocate(std::move(service), std::move(id).value(),
                                          std::move(local_path).value());
}

asio::awaitable<CommandResult> pair_remove(std::shared_ptr<Service> service, const Json& args) {
  auto id = pair_id(args);
  if (!id) co_return id.error();
  Status removed = co_await pairs::pair_remove(std::move(service), std::move(id).value());
  if (!removed) co_return removed.error();
  co_return Json{{"ok", true}};
}

template <bool Paused>
asio::awaitable<CommandResult> pair_pause(std::shared_ptr<Service> service, const Json& args) {
  auto id = pair_id(args);
  if (!id) co_return id.error();
  Status done = co_await pairs::pair_pause(std::move(service), std::move(id).value(), Paused);
  if (!done) co_return done.error();
  co_return Json{{"ok", true}};
}

asio::awaitable<CommandResult> pair_ignore_set(std::shared_ptr<Service> service, const Json& args) {
  auto id = pair_id(args);
  if (!id) co_return id.error();
  co_return co_await pairs::pair_ignore_set(std::move(service), std::move(id).value(),
                                            args::arg_str_list(args, "patterns"));
}

asio::awaitable<CommandResult> pair_sync(std::shared_ptr<Service> service, const Json& args) {
  auto id = pair_id(args);
  if (!id) co_return id.error();
  bool respect_network = arg_bool(args, "respect_network").value_or(false);
  bool wait = arg_bool(args, "wait").value_or(false);
  if (respect_network && network_paused(*service)) co_return Json{{"waiting_wifi", true}};
  // A pass asked for on a paused network runs here and now: the worker
  // itself would skip it.
  if (wait || network_paused(*service)) {
    auto stats = co_await pairs::sync_pair_now(std::move(service), std::move(id).value());
    if (!stats) co_return stats.error();
    co_return pairs::pass_stats_json(*stats);
  }
  Status kicked = co_await pairs::kick_pair(std::move(service), std::move(id).value());
  if (!kicked) co_return kicked.error();
  co_return Json{{"ok", true}};
}

constexpr Command kCommands[] = {
    {"pair_add", &pair_add},
    {"pair_relocate", &pair_relocate},
    {"pair_remove", &pair_remove},
    {"pair_pause", &pair_pause<true>},
    {"pair_resume", &pair_pause<false>},
    {"pair_ignore_set", &pair_ignore_set},
    {"pair_sync", &pair_sync},
};

}  // namespace

std::span<const Command> pair_commands() { return kCommands; }

}  // namespace bm
