// The completion every sign-in ends with, the password and second-step
// sign-ins, QR pairing, and the slots of the background and pending sign-ins.

#include "account/sign_in.h"

#include <map>
#include <mutex>

#include "account/branding.h"
#include "api/token_request.h"
#include "auth/pair_link.h"
#include "client/api_client.h"
#include "client/ops/server.h"
#include "client/ops/sign_in.h"
#include "instance/client_for_storage.h"
#include "instance/service.h"
#include "instance/storage_entry.h"
#include "log/log.h"
#include "runtime/runtime.h"
#include "runtime/spawn.h"
#include "settings/data_dir.h"
#include "version/version.h"

namespace bm {
namespace {

constexpr std::string_view kTarget = "bm_core::service";

std::string device_kind(Platform platform) {
  switch (platform) {
    case Platform::Ios:
    case Platform::Android:
      return "mobile";
    case Platform::Aurora:
      return "aurora";
    default:
      return "desktop";
  }
}

nlohmann::json text_or_null(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

bool blank(const std::string& text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string::npos;
}

std::string trim(const std::string& text) {
  constexpr std::string_view blanks = " \t\n\r\f\v";
  size_t a = text.find_first_not_of(blanks);
  if (a == std::string::npos) return {};
  return text.substr(a, text.find_last_not_of(blanks) - a + 1);
}

boost::asio::awaitable<std::string> read_device_name(Service& service) {
  auto guard = co_await service.settings_lock().read();
  co_return device_name(service.settings());
}

}  // namespace

SignInSlots& Service::sign_in_slots() const {
  std::call_once(sign_in_slots_once_, [this] { sign_in_slots_ = std::make_shared<SignInSlots>(); });
  return *sign_in_slots_;
}

SignInSlots& sign_in_slots(const Service& service) { return service.sign_in_slots(); }

boost::asio::awaitable<Result<std::shared_ptr<StorageEntry>>> storage_for(
    Service& service, std::optional<std::string> storage_key) {
  auto client = co_await client_for_storage(service, std::move(storage_key));
  if (!client) co_return std::move(client).error();
  auto guard = co_await service.storages_lock().read();
  for (const auto& [key, entry] : service.storages()) {
    if (entry->client == *client) co_return entry;
  }
  co_return CoreError::message("хранилищ нет: добавьте адрес сервера");
}

std::string user_name_of(const std::optional<api::Me>& me) {
  if (me && me->display_name) return *me->display_name;
  if (me && me->login) return *me->login;
  return {};
}

boost::asio::awaitable<Status> complete_login(std::shared_ptr<Service> service,
                                              std::shared_ptr<StorageEntry> storage,
                                              std::string method_label) {
  service->wipe_started.exchange(false);
  service->wiped.exchange(false);

  std::optional<api::Me> me;
  if (auto got = co_await client::me(*storage->client); got) me = std::move(got).value();

  std::optional<std::string> name;
  if (me && me->display_name) {
    name = me->display_name;
  } else if (me && me->login) {
    name = me->login;
  }
  {
    auto guard = co_await storage->user_label_lock.write();
    storage->user_label = name;
  }
  {
    auto guard = co_await storage->user_lock.write();
    storage->user = me;
  }

  std::optional<std::string> photo;
  if (me && me->avatar_url && !blank(*me->avatar_url)) photo = me->avatar_url;
  Status fetched = co_await fetch_branding_image(
      *service, *storage, photo, avatar_path(service->data_dir(), storage->config.key),
      ImageKind::EmployeePhoto);
  if (!fetched) log::warn(kTarget, "фото сотрудника: " + fetched.error().display());

  std::string shown;
  {
    auto guard = co_await storage->user_label_lock.read();
    shown = storage->user_label.value_or("");
  }
  co_await journal_push(*service, "login",
                        "Вход выполнен: " + shown + " (" + storage->config.server + ")");

  std::optional<std::string> tenant = me ? me->tenant : std::nullopt;
  runtime::spawn_detached("branding " + storage->config.key,
                          [](std::shared_ptr<Service> s, std::shared_ptr<StorageEntry> e,
                             std::optional<std::string> t) -> boost::asio::awaitable<void> {
                            (void)co_await refresh_branding(std::move(s), std::move(e),
                                                            std::move(t));
                          }(service, storage, tenant));

  std::string install;
  std::string name_of_device;
  {
    auto guard = co_await service->settings_lock().write();
    Settings& settings = service->settings();
    install = install_id(settings);
    settings.last_login[storage->config.key] =
        LastLogin{method_label, me ? me->login : std::nullopt};
    auto save = [s = &settings, dir = service->data_dir()] { return s->save(dir); };
    Status saved = co_await runtime::spawn_blocking(std::move(save));
    if (!saved) co_return saved;
    name_of_device = device_name(settings);
  }

  api::DeviceInfo device;
  device.platform = service->platform();
  device.name = name_of_device;
  device.app_version = std::string(app_version());
  device.os_version = std::string(platform_string());
  device.install_id = install;
  auto registered = co_await client::register_device(*storage->client, device);
  if (!registered) co_return std::move(registered).error();
  if (registered->device_id) {
    Status kept = co_await storage->client->set_device_id(*registered->device_id);
    if (!kept) co_return kept;
  }

  service->spawn_storage_loops(storage);
  if (service->hooks().mount_disk) (void)co_await service->hooks().mount_disk(service);
  co_return Status{};
}

nlohmann::json login_step_reply(const api::LoginStep& step, const std::string& storage_key) {
  nlohmann::json reply = nlohmann::json::object();
  reply["challenge"] = text_or_null(step.challenge);
  reply["channel"] = text_or_null(step.channel);
  reply["hint"] = text_or_null(step.hint);
  reply["message"] = text_or_null(step.message);
  reply["reason"] = text_or_null(step.reason);
  reply["retry_after_s"] =
      step.retry_after_s ? nlohmann::json(*step.retry_after_s) : nlohmann::json(nullptr);
  reply["state"] = "step";
  reply["step"] = step.step;
  reply["storage_key"] = storage_key;
  reply["url"] = text_or_null(step.url);
  return reply;
}

boost::asio::awaitable<Result<nlohmann::json>> finish_login_step(
    api::LoginOutcome outcome, std::shared_ptr<Service> service,
    std::shared_ptr<StorageEntry> storage, std::string method_label) {
  if (auto* step = std::get_if<api::LoginStep>(&outcome)) {
    co_return login_step_reply(*step, storage->config.key);
  }
  Status done = co_await complete_login(service, storage, std::move(method_label));
  if (!done) co_return std::move(done).error();
  auto me = co_await client::me(*storage->client);
  if (!me) co_return std::move(me).error();
  nlohmann::json reply = nlohmann::json::object();
  reply["state"] = "ok";
  reply["storage_key"] = storage->config.key;
  reply["user"] = user_name_of(*me);
  co_return reply;
}

boost::asio::awaitable<nlohmann::json> login_status(Service& service) {
  SignInSlots& slots = sign_in_slots(service);
  auto slot_guard = co_await slots.background_lock.lock();
  if (!slots.background) co_return nlohmann::json{{"state", "none"}};
  auto cell_guard = co_await slots.background->progress->lock.lock();
  nlohmann::json reply = nlohmann::json::object();
  reply["storage_key"] = slots.background->storage_key;
  const auto& value = slots.background->progress->value;
  if (std::holds_alternative<LoginProgress::Pending>(value)) {
    reply["state"] = "pending";
  } else if (auto* ok = std::get_if<LoginProgress::Ok>(&value)) {
    reply["state"] = "ok";
    reply["user"] = ok->user;
  } else {
    reply["state"] = "error";
    reply["error"] = std::get<LoginProgress::Error>(value).message;
  }
  co_return reply;
}

boost::asio::awaitable<Result<nlohmann::json>> login_password(
    std::shared_ptr<Service> service, std::optional<std::string> storage_key, std::string login,
    std::string password, std::optional<std::string> tenant) {
  auto storage = co_await storage_for(*service, std::move(storage_key));
  if (!storage) co_return std::move(storage).error();
  std::shared_ptr<StorageEntry> entry = *storage;
  std::string name = co_await read_device_name(*service);

  api::TokenRequest request(api::GrantType::Password);
  request.login = std::move(login);
  request.password = std::move(password);
  request.tenant = tenant ? tenant : entry->config.tenant;
  request.device_name = name;
  request.device_kind = device_kind(service->platform());
  auto outcome = co_await client::login(*entry->client, request);
  if (!outcome) co_return std::move(outcome).error();
  auto reply = co_await finish_login_step(std::move(outcome).value(), service, entry, "password");
  if (!reply) co_return reply;

  if ((*reply)["state"] == "ok" && tenant && !trim(*tenant).empty()) {
    std::string trimmed = trim(*tenant);
    auto guard = co_await service->settings_lock().write();
    for (auto& s : service->settings().storages) {
      if (s.key != entry->config.key) continue;
      if (s.tenant != trimmed) {
        s.tenant = trimmed;
        auto save = [settings = &service->settings(), dir = service->data_dir()] {
          return settings->save(dir);
        };
        Status saved = co_await runtime::spawn_blocking(std::move(save));
        if (!saved) co_return std::move(saved).error();
      }
      break;
    }
  }
  co_return reply;
}

boost::asio::awaitable<Result<nlohmann::json>> login_mfa(std::shared_ptr<Service> service,
                                                         std::optional<std::string> storage_key,
                                                         std::string challenge, std::string code) {
  auto storage = co_await storage_for(*service, std::move(storage_key));
  if (!storage) co_return std::move(storage).error();
  std::shared_ptr<StorageEntry> entry = *storage;
  std::string name = co_await read_device_name(*service);

  api::TokenRequest request(api::GrantType::Mfa);
  request.code = std::move(code);
  request.challenge = std::move(challenge);
  request.device_name = name;
  auto outcome = co_await client::login(*entry->client, request);
  if (!outcome) co_return std::move(outcome).error();
  co_return co_await finish_login_step(std::move(outcome).value(), service, entry, "password");
}

boost::asio::awaitable<Result<nlohmann::json>> login_pair(std::shared_ptr<Service> service,
                                                          std::optional<std::string> storage_key,
                                                          std::string text) {
  auto link = auth::parse_pair_link(text);
  if (!link) co_return std::move(link).error();

  std::optional<std::string> key = std::move(storage_key);
  if (link->server) {
    auto normal = normalised_server(*service, *link->server);
    if (!normal) co_return std::move(normal).error();
    std::optional<std::string> found;
    {
      auto guard = co_await service->settings_lock().read();
      for (const auto& s : service->settings().storages) {
        std::string server = s.server;
        while (!server.empty() && server.back() == '/') server.pop_back();
        if (server == *normal) {
          found = s.key;
          break;
        }
      }
    }
    if (!found) {
      auto added = co_await add_storage(service, *link->server, std::nullopt);
      if (!added) co_return std::move(added).error();
      auto k = added->find("key");
      found = (k != added->end() && k->is_string()) ? k->get<std::string>() : std::string();
    }
    key = found;
  }
  auto storage = co_await storage_for(*service, key);
  if (!storage) co_return std::move(storage).error();
  std::shared_ptr<StorageEntry> entry = *storage;
  std::string name = co_await read_device_name(*service);

  api::TokenRequest request(api::GrantType::PairCode);
  request.code = link->code;
  request.device_name = name;
  request.device_kind = device_kind(service->platform());
  auto outcome = co_await client::login(*entry->client, request);
  if (!outcome) co_return std::move(outcome).error();
  co_return co_await finish_login_step(std::move(outcome).value(), service, entry, "qr");
}

}  // namespace bm
