// The settings and network commands: the status map, the content cache, the network page
// (proxy, organisation certificates, speed limits), the MCP switch, the
// activity journal, the interface language, the device name and the network
// state that the app layer reports. None of them talks to a server.

#include <string>

#include "account/status_map.h"
#include "cache/cache_async.h"
#include "cache/content_cache.h"
#include "commands/args.h"
#include "commands/dispatcher.h"
#include "encoding/text_trim.h"
#include "instance/network.h"
#include "instance/service.h"

namespace bm {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;

// Only JSON true counts as true.
bool flag(const Json& args, std::string_view key) {
  // A missing key also gives false, so leaving the argument out switches the setting off rather
  // than keeping it.
  return args::arg_bool(args, key).value_or(false);
}

asio::awaitable<CommandResult> status(std::shared_ptr<Service> service, const Json&) {
  co_return co_await status_map(*service);
}

// Without a content cache this still succeeds: the count stays 0, and the journal entry and the
// reply are made as usual. A failed clear returns earlier and leaves no journal entry.
asio::awaitable<CommandResult> cache_clear(std::shared_ptr<Service> service, const Json&) {
  const auto& cache = service->content_cache();
  uint64_t removed = 0;
  if (cache) {
    auto cleared = co_await cache::clear_async(*cache);
    if (!cleared) co_return cleared.error();
    removed = *cleared;
  }
  co_await journal_push(*service, "cache", "Кеш очищен: файлов " + std::to_string(removed));
  co_return Json{{"removed", removed}};
}

// The _cmd suffix keeps the handler apart from the function of the same base name that it calls.
asio::awaitable<CommandResult> network_settings_cmd(std::shared_ptr<Service> service, const Json&) {
  co_return co_await network_settings(*service);
}

asio::awaitable<CommandResult> mcp_status(std::shared_ptr<Service> service, const Json&) {
  // The flag is copied out inside its own block, so the object returned by read() is gone before
  // the reply is built.
  bool enabled = false;
  {
    auto settings = co_await service->settings().read();
    enabled = settings->mcp_enabled;
  }
  co_return Json{{"allowed", service->policy()->mcp_allowed()}, {"enabled", enabled}};
}

// Unlike the commands that use flag, a missing "enabled" is an error here. The switch is saved
// whatever the policy says, so a reply of allowed false with enabled true is possible.
asio::awaitable<CommandResult> mcp_set(std::shared_ptr<Service> service, const Json& args) {
  auto enabled = args::arg_bool(args, "enabled");
  if (!enabled) co_return CoreError::message("нужен enabled");
  auto change = [on = *enabled](Settings& s) { s.mcp_enabled = on; };
  Status saved = co_await service->change_settings(std::move(change));
  if (!saved) co_return saved.error();
  co_return Json{{"allowed", service->policy()->mcp_allowed()}, {"enabled", *enabled}};
}

asio::awaitable<CommandResult> proxy_set_cmd(std::shared_ptr<Service> service, const Json& args) {
  co_return co_await proxy_set(*service, args);
}

asio::awaitable<CommandResult> ca_add_cmd(std::shared_ptr<Service> service, const Json& args) {
  co_return co_await ca_add(*service, args);
}

asio::awaitable<CommandResult> ca_remove_cmd(std::shared_ptr<Service> service, const Json& args) {
  auto fingerprint = args::require_arg(args::arg_str(args, "fingerprint"), "нужен fingerprint");
  if (!fingerprint) co_return fingerprint.error();
  co_return co_await ca_remove(*service, std::move(fingerprint).value());
}

asio::awaitable<CommandResult> speed_set_cmd(std::shared_ptr<Service> service, const Json& args) {
  uint64_t down = args::arg_u64(args, "down_kbs");
  uint64_t up = args::arg_u64(args, "up_kbs");
  co_return co_await speed_set(*service, down, up);
}

asio::awaitable<CommandResult> activity(std::shared_ptr<Service> service, const Json&) {
  co_return co_await service->journal().newest(50);
}

asio::awaitable<CommandResult> set_ui_language(std::shared_ptr<Service> service, const Json& args) {
  std::optional<std::string> language = args::arg_str(args, "language");
  // An empty text means the same as no language: both clear the stored choice, and the reply then
  // carries null. Only "ru" and "en" are stored; anything else is refused before the settings are
  // touched.
  if (language && language->empty()) language.reset();
  if (language && *language != "ru" && *language != "en") {
    co_return CoreError::message("неизвестный язык " + *language);
  }
  // Capturing by reference works because language lives in the coroutine frame, which outlasts the
  // awaited change; it is also read again for the reply.
  auto change = [&language](Settings& s) { s.ui_language = language; };
  Status saved = co_await service->change_settings(std::move(change));
  if (!saved) co_return saved.error();
  co_return Json{{"ui_language", language ? Json(*language) : Json(nullptr)}};
}

constexpr size_t kMaxDeviceName = 100;

asio::awaitable<CommandResult> set_device_name(std::shared_ptr<Service> service, const Json& args) {
  std::optional<std::string> raw = args::arg_str(args, "name");
  // Trimming comes before the checks, so outer spaces do not count towards the limit and a name
  // made only of spaces is refused as empty. A count of exactly 100 passes and 101 fails.
  std::string name = raw ? trim_unicode(*raw) : std::string();
  if (name.empty() || scalar_count(name) > kMaxDeviceName) {
    co_return CoreError::message("нужно имя устройства до 100 знаков");
  }
  const bool if_unset = flag(args, "if_unset");
  auto change = [&](Settings& s) {
    // The stored name is kept in two cases: if_unset is given and some name is already stored, or
    // the new name equals the stored one. With "A" stored, a request for "B" with if_unset changes
    // nothing, and without it stores "B".
    const bool keep = (if_unset && s.device_name) || s.device_name == name;
    if (!keep) s.device_name = name;
    // The first value says whether the settings changed. The second is worked out after the
    // assignment, so the reply shows the name now in effect, which may differ from the one asked
    // for.
    return SettingsChange<std::string>{!keep, device_name(s)};
  };
  auto shown = co_await service->change_settings(std::move(change));
  if (!shown) co_return shown.error();
  co_return Json{{"device_name", std::move(shown).value()}};
}

// The paused state is taken before and after the store, and the pairs are kicked only when it goes
// from paused to not paused. Repeating the same report therefore starts no extra passes. The
// metered flag is kept in memory only and is not written to the settings here.
asio::awaitable<CommandResult> network_set(std::shared_ptr<Service> service, const Json& args) {
  const bool was_paused = network_paused(*service);
  service->network().metered.store(flag(args, "metered"));
  const bool paused = network_paused(*service);
  if (was_paused && !paused) co_await kick_all_pairs(*service);
  co_return Json{{"paused", paused}};
}

asio::awaitable<CommandResult> sync_wifi_only_set(std::shared_ptr<Service> service,
                                                  const Json& args) {
  const bool on = flag(args, "on");
  const bool was_paused = network_paused(*service);
  auto change = [on](Settings& s) { s.sync_wifi_only = on; };
  // Saving comes before the live flag is updated. If the save fails, the command returns with
  // wifi_only as it was, so the running state does not drift from the stored setting.
  Status saved = co_await service->change_settings(std::move(change));
  if (!saved) co_return saved.error();
  service->network().wifi_only.store(on);
  const bool paused = network_paused(*service);
  // Same rule as in network_set: pairs are kicked only when this change lifts the pause.
  if (was_paused && !paused) co_await kick_all_pairs(*service);
  co_return Json{{"on", on}, {"paused", paused}};
}

// The names on the left are what callers send; they need not match the handler names, as the
// entries with a _cmd handler show.
constexpr Command kCommands[] = {
    {"status", &status},
    {"cache_clear", &cache_clear},
    {"network_settings", &network_settings_cmd},
    {"mcp_status", &mcp_status},
    {"mcp_set", &mcp_set},
    {"proxy_set", &proxy_set_cmd},
    {"ca_add", &ca_add_cmd},
    {"ca_remove", &ca_remove_cmd},
    {"speed_set", &speed_set_cmd},
    {"activity", &activity},
    {"set_ui_language", &set_ui_language},
    {"set_device_name", &set_device_name},
    {"network_set", &network_set},
    {"sync_wifi_only_set", &sync_wifi_only_set},
};

}  // namespace

std::span<const Command> settings_commands() { return kCommands; }

}  // namespace bm
