#pragma once

// Signing a storage in and out: the completion every sign-in ends with, the
// sign-in flows, the background and pending sign-in slots, and adding and
// removing storages. The flows are free functions over a Service; each
// resolves its storage the way client_for_storage does.

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "api/login.h"
#include "api/server_info.h"
#include "auth/authorize.h"
#include "error/result.h"
#include "runtime/async_lock.h"

namespace bm {

class Service;
struct StorageEntry;

// The outcome cell of one background sign-in: Pending until its task ends,
// then the user's name or the error's message, written once.
struct LoginProgress {
  struct Ok {
    std::string user;
  };
  struct Error {
    std::string message;
  };
  struct Pending {};
  runtime::AsyncMutex lock;
  std::variant<Ok, Error, Pending> value = Pending{};
};

// The one background sign-in (device code or loopback browser) that
// login_status reports.
struct BackgroundLogin {
  std::string storage_key;
  std::shared_ptr<LoginProgress> progress;
};

// The app-scheme sign-in waiting for the sheet's return.
struct PendingLogin {
  std::string storage_key;
  auth::AuthorizeRequest request;
  std::string method_label;
};

// The two sign-in slots of an instance, empty at start and never persisted.
// Where both a slot and a progress cell are taken, the slot comes first.
struct SignInSlots {
  runtime::AsyncMutex background_lock;
  std::optional<BackgroundLogin> background;
  runtime::AsyncMutex pending_lock;
  std::optional<PendingLogin> pending;
};

// The slots of this service (made on first use, kept for the service's life).
SignInSlots& sign_in_slots(const Service& service);

// The live entry of the storage a command names, with the failures of
// client_for_storage unchanged.
boost::asio::awaitable<Result<std::shared_ptr<StorageEntry>>> storage_for(
    Service& service, std::optional<std::string> storage_key);

// The user's name as the replies show it: display name, else login, else "".
std::string user_name_of(const std::optional<api::Me>& me);

// --- completion -------------------------------------------------------------

// Finishes a sign-in whose tokens the storage's client already holds: the
// remote-wipe flags cleared, the user in the entry's cells, the photo, the
// journal entry "Вход выполнен: {user} ({server})", the branding refresh (not
// awaited), last_login and the install id saved, the device registered and
// its id kept with the tokens, the storage's loops started and the drive
// brought up (its result dropped).
boost::asio::awaitable<Status> complete_login(std::shared_ptr<Service> service,
                                              std::shared_ptr<StorageEntry> storage,
                                              std::string method_label);

// The reply of the sign-ins that answer at once: {"state": "step", ...} with
// every step key (null when absent), or after complete_login and a second GET
// me {"state": "ok", "storage_key", "user"}.
boost::asio::awaitable<Result<nlohmann::json>> finish_login_step(
    api::LoginOutcome outcome, std::shared_ptr<Service> service,
    std::shared_ptr<StorageEntry> storage, std::string method_label);

// The "step" shape alone.
nlohmann::json login_step_reply(const api::LoginStep& step, const std::string& storage_key);

// The background slot as the replies show it: {"state": "none"},
// {"state": "pending", "storage_key"}, {"state": "ok", "storage_key", "user"}
// or {"error", "state": "error", "storage_key"}.
boost::asio::awaitable<nlohmann::json> login_status(Service& service);

// --- flows --------------------------------------------------------------------

boost::asio::awaitable<Result<nlohmann::json>> login_password(
    std::shared_ptr<Service> service, std::optional<std::string> storage_key, std::string login,
    std::string password, std::optional<std::string> tenant);
boost::asio::awaitable<Result<nlohmann::json>> login_mfa(std::shared_ptr<Service> service,
                                                         std::optional<std::string> storage_key,
                                                         std::string challenge, std::string code);
boost::asio::awaitable<Result<nlohmann::json>> login_pair(std::shared_ptr<Service> service,
                                                          std::optional<std::string> storage_key,
                                                          std::string text);
boost::asio::awaitable<Result<nlohmann::json>> login_device(std::shared_ptr<Service> service,
                                                            std::optional<std::string> storage_key);
boost::asio::awaitable<Result<nlohmann::json>> login_browser(std::shared_ptr<Service> service,
                                                             std::optional<std::string> storage_key,
                                                             std::optional<std::string> provider,
                                                             std::optional<std::string> url);
boost::asio::awaitable<Result<nlohmann::json>> login_app(std::shared_ptr<Service> service,
                                                         std::optional<std::string> storage_key,
                                                         std::optional<std::string> url,
                                                         std::optional<std::string> provider);
boost::asio::awaitable<Result<nlohmann::json>> login_app_finish(std::shared_ptr<Service> service,
                                                                std::string callback_url);

// --- storages -------------------------------------------------------------------

// Refuses an address with a query or a fragment (BadUrl naming the part;
// user information is refused by the client), then probes the address
// (product must be exactly "Brimsel"), enters the storage
// into the settings and brings it up. The key is storage_key_for's, unless a
// configured storage of another server or tenant already holds it: then the
// new storage gets the first free "-2", "-3", ... form of it. A storage of the
// same normalised address and tenant is found again and answered the same.
boost::asio::awaitable<Result<nlohmann::json>> add_storage(std::shared_ptr<Service> service,
                                                           std::string server,
                                                           std::optional<std::string> tenant);
boost::asio::awaitable<Result<nlohmann::json>> remove_storage(
    std::shared_ptr<Service> service, std::optional<std::string> storage_key);
boost::asio::awaitable<Status> logout(std::shared_ptr<Service> service,
                                      std::optional<std::string> storage_key);
boost::asio::awaitable<Result<nlohmann::json>> login_methods(
    std::shared_ptr<Service> service, std::optional<std::string> storage_key);

// The address as a storage's client keeps it: trimmed, "https://" put in front
// when it has no scheme, final slashes removed. Fails as ApiClient::create.
Result<std::string> normalised_server(const Service& service, std::string_view server);

}  // namespace bm
