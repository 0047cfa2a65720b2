// Adding, removing and signing out of storages, and the sign-in methods a
// storage's server offers.

#include <filesystem>
#include <system_error>

#include "account/branding.h"
#include "account/recent.h"
#include "account/sign_in.h"
#include "auth/storage_key.h"
#include "client/api_client.h"
#include "client/ops/server.h"
#include "client/relogin.h"
#include "instance/service.h"
#include "instance/storage_entry.h"
#include "log/log.h"
#include "runtime/runtime.h"
#include "settings/data_dir.h"
#include "transport/transport_config.h"

namespace bm {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kTarget = "bm_core::service";

nlohmann::json flag(const std::optional<bool>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

std::string without_final_slashes(std::string text) {
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// Deletes the files, ignoring failures. Blocking.
void remove_quiet(const std::vector<fs::path>& files) {
  for (const fs::path& file : files) {
    std::error_code ignored;
    fs::remove(file, ignored);
  }
}

// Forgets what the sign-in told about the user: the two cells, the photo and
// its meta record, and (on the first pass) the recent list, under the name
// the list is written under. The files go on the blocking pool.
boost::asio::awaitable<void> forget_account(Service& service, StorageEntry& storage, bool recent) {
  co_await storage.user_label.set(std::nullopt);
  co_await storage.user.set(std::nullopt);
  fs::path photo = avatar_path(service.data_dir(), storage.config.key);
  std::vector<fs::path> files{photo, fs::path(photo).replace_extension("json")};
  if (recent) files.push_back(recent::recent_path(service.data_dir(), storage.config.key));
  auto remove = [files = std::move(files)] { remove_quiet(files); };
  co_await runtime::spawn_blocking(std::move(remove));
}

}  // namespace

Result<std::string> normalised_server(const Service& service, std::string_view server) {
  auto client = client::ApiClient::create(server, service.platform(), service.secrets(), "probe",
                                          transport::TransportConfig{});
  if (!client) return std::move(client).error();
  return without_final_slashes(std::string((*client)->server().buffer()));
}

boost::asio::awaitable<Result<nlohmann::json>> add_storage(std::shared_ptr<Service> service,
                                                           std::string server,
                                                           std::optional<std::string> tenant) {
  // What follows "?" or "#" may carry a token, and a storage's address is
  // shown in the support report: such an address is refused, never kept.
  // The parser itself refuses a "#" without naming it, so it is looked for
  // in the text first.
  if (server.find('#') != std::string::npos) {
    co_return CoreError::bad_url("в адресе сервера не бывает части после «#»");
  }
  transport::TransportConfig transport = co_await service->proxy_config();
  auto probe = client::ApiClient::create(server, service->platform(), service->secrets(), "probe",
                                         std::move(transport));
  if (!probe) co_return std::move(probe).error();
  if ((*probe)->server().has_query()) {
    co_return CoreError::bad_url("в адресе сервера не бывает параметров после «?»");
  }
  auto info = co_await client::server_info(**probe, tenant);
  if (!info) co_return std::move(info).error();
  if (info->product != "Brimsel") {
    co_return CoreError::message("По адресу отвечает не Brimsel, а " + info->product);
  }

  StorageConfig config;
  config.server = without_final_slashes(std::string((*probe)->server().buffer()));
  config.tenant = tenant;
  if (info->branding && info->branding->title) {
    config.title = info->branding->title;
  } else if (!info->tenants.empty()) {
    config.title = info->tenants.front().title;
  }
  config.branding = info->branding;
  const std::string base_key = auth::storage_key_for(server, tenant);

  // The storage already listed for this server and tenant, else the new one,
  // listed and saved.
  auto list = [&](Settings& settings) {
    std::vector<std::string> taken;
    for (const auto& s : settings.storages) {
      if (without_final_slashes(s.server) == config.server && s.tenant == tenant) {
        return SettingsChange<StorageConfig>{false, s};
      }
      taken.push_back(s.key);
    }
    // storage_key_for can give one key to different servers (the port is
    // dropped, "a.b" and "a-b" meet); the new storage must not take over
    // another server's key, its tokens and its files.
    config.key = auth::distinct_storage_key(base_key, taken);
    settings.storages.push_back(config);
    return SettingsChange<StorageConfig>{true, config};
  };
  auto listed = co_await service->change_settings(std::move(list));
  if (!listed) co_return std::move(listed).error();
  std::optional<StorageConfig> existing = std::move(listed).value();

  if (!co_await service->storages().find(existing->key)) {
    auto attached = co_await service->attach_storage(*existing);
    if (!attached) co_return std::move(attached).error();
  }

  nlohmann::json reply = nlohmann::json::object();
  reply["key"] = existing->key;
  reply["login"] = {{"browser", flag(info->login.browser)},
                    {"device_code", flag(info->login.device_code)}};
  reply["min_app_version"] =
      info->min_app_version ? nlohmann::json(*info->min_app_version) : nlohmann::json(nullptr);
  reply["server"] = server;
  reply["tenant"] = tenant ? nlohmann::json(*tenant) : nlohmann::json(nullptr);
  co_return reply;
}

boost::asio::awaitable<Result<nlohmann::json>> remove_storage(
    std::shared_ptr<Service> service, std::optional<std::string> storage_key) {
  auto found = co_await storage_for(*service, std::move(storage_key));
  if (!found) co_return std::move(found).error();
  std::shared_ptr<StorageEntry> storage = *found;
  const std::string key = storage->config.key;
  {
    auto settings = co_await service->settings().read();
    for (const auto& pair : settings->pairs) {
      if (pair.storage_key == key) {
        co_return CoreError::message(
            "К этому серверу привязаны папки синхронизации. Уберите их на странице «Папки», "
            "затем смените сервер: файлы в папках останутся на месте.");
      }
    }
  }
  if (co_await storage->client->is_signed_in()) {
    Status out = co_await logout(service, key);
    if (!out) log::warn(kTarget, "выход перед сменой сервера: " + out.error().display());
  }
  storage->stop.raise();
  {
    auto map = co_await service->storages().write();
    auto it = map->find(key);
    if (it != map->end() && it->second == storage) map->erase(it);
  }
  auto unlist = [&key](Settings& settings) {
    std::erase_if(settings.storages, [&](const StorageConfig& s) { return s.key == key; });
    settings.last_login.erase(key);
  };
  Status saved = co_await service->change_settings(std::move(unlist));
  if (!saved) co_return std::move(saved).error();
  co_await journal_push(*service, "login", "Сервер убран: " + storage->config.server);
  co_return nlohmann::json{{"ok", true}};
}

boost::asio::awaitable<Status> logout(std::shared_ptr<Service> service,
                                      std::optional<std::string> storage_key) {
  auto found = co_await storage_for(*service, std::move(storage_key));
  if (!found) co_return std::move(found).error();
  std::shared_ptr<StorageEntry> storage = *found;

  co_await forget_account(*service, *storage, true);
  co_await journal_push(*service, "login", "Выход: " + storage->config.server);
  storage->stop.raise();

  Status ended;
  auto url = storage->client->url({"auth", "session"});
  if (url) {
    transport::HeaderList no_headers;
    ended = co_await storage->client->send_no_content(client::Method::Delete, *url,
                                                      std::move(no_headers));
  } else {
    ended = std::move(url).error();
  }
  Status cleared = co_await storage->client->clear_tokens();

  Status outcome;
  if (!cleared) {
    outcome = std::move(cleared);
  } else if (!ended && !client::needs_relogin(ended.error())) {
    outcome = std::move(ended);
  }
  co_await forget_account(*service, *storage, false);
  // The drive served this account: it is unmounted and let go, so the next
  // sign-in brings up a drive over its own client.
  Status unmounted = co_await service->drive().unmount();
  if (!unmounted) co_return unmounted;
  co_await service->drive().release();
  co_return outcome;
}

boost::asio::awaitable<Result<nlohmann::json>> login_methods(
    std::shared_ptr<Service> service, std::optional<std::string> storage_key) {
  auto found = co_await storage_for(*service, std::move(storage_key));
  if (!found) co_return std::move(found).error();
  std::shared_ptr<StorageEntry> storage = *found;
  std::optional<api::ServerInfo> info = co_await storage->server_info.get();
  if (!info) info = co_await refresh_branding(service, storage, std::nullopt);

  nlohmann::json reply = nlohmann::json::object();
  reply["storage_key"] = storage->config.key;
  if (info) {
    reply["methods"] = api::login_methods_to_value(info->login.methods);
    reply["tenant_required"] = flag(info->login.tenant_required);
    reply["password"] = flag(info->login.password);
    reply["browser"] = flag(info->login.browser);
    reply["device_code"] = flag(info->login.device_code);
    reply["device_code_for"] = info->login.device_code_for;
  } else {
    reply["methods"] = nlohmann::json::array();
    reply["tenant_required"] = nullptr;
    reply["password"] = nullptr;
    reply["browser"] = nullptr;
    reply["device_code"] = nullptr;
    reply["device_code_for"] = nlohmann::json::array();
  }
  co_return reply;
}

}  // namespace bm
