// The storage and sign-in commands: adding and removing storages, every
// sign-in flow, the background sign-in's state, signing out, and the
// password-less web sign-ins that wait for approval on this device.

#include "account/sign_in.h"
#include "api/login.h"
#include "client/api_client.h"
#include "client/ops/sign_in.h"
#include "commands/args.h"
#include "commands/dispatcher.h"
#include "instance/client_for_storage.h"
#include "instance/service.h"
#include "log/log.h"

namespace bm {
namespace {

using args::arg_str;
using args::require_arg;
using boost::asio::awaitable;
using nlohmann::json;

// The key is optional here: when the argument is absent the handlers pass the empty optional on,
// and the function they call decides which storage that means.
std::optional<std::string> key_of(const json& a) { return arg_str(a, "storage_key"); }

// Only the server is required. A missing tenant travels on as an empty optional instead of failing
// the command.
awaitable<CommandResult> cmd_add_storage(std::shared_ptr<Service> s, const json& a) {
  auto server = require_arg(arg_str(a, "server"), "нужен server");
  if (!server) co_return std::move(server).error();
  co_return co_await add_storage(std::move(s), std::move(server).value(), arg_str(a, "tenant"));
}

awaitable<CommandResult> cmd_remove_storage(std::shared_ptr<Service> s, const json& a) {
  co_return co_await remove_storage(std::move(s), key_of(a));
}

// None of the three arguments is required here; an absent one reaches login_browser as an empty
// optional.
awaitable<CommandResult> cmd_login_browser(std::shared_ptr<Service> s, const json& a) {
  auto key = key_of(a);
  auto provider = arg_str(a, "provider");
  auto url = arg_str(a, "url");
  co_return co_await login_browser(std::move(s), std::move(key), std::move(provider),
                                   std::move(url));
}

awaitable<CommandResult> cmd_login_app(std::shared_ptr<Service> s, const json& a) {
  auto key = key_of(a);
  auto url = arg_str(a, "url");
  auto provider = arg_str(a, "provider");
  co_return co_await login_app(std::move(s), std::move(key), std::move(url), std::move(provider));
}

awaitable<CommandResult> cmd_login_methods(std::shared_ptr<Service> s, const json& a) {
  co_return co_await login_methods(std::move(s), key_of(a));
}

// Login is checked before password, so a request lacking both fails with the login message. Key
// and tenant stay optional.
awaitable<CommandResult> cmd_login_password(std::shared_ptr<Service> s, const json& a) {
  auto login = require_arg(arg_str(a, "login"), "нужен login");
  if (!login) co_return std::move(login).error();
  auto password = require_arg(arg_str(a, "password"), "нужен password");
  if (!password) co_return std::move(password).error();
  auto key = key_of(a);
  auto tenant = arg_str(a, "tenant");
  co_return co_await login_password(std::move(s), std::move(key), std::move(login).value(),
                                    std::move(password).value(), std::move(tenant));
}

// Takes either a url or a code and hands both to login_pair through the same text parameter. The
// url wins: with url "A" and code "B" only "A" is used, and the code is read only when there is no
// url.
awaitable<CommandResult> cmd_login_pair(std::shared_ptr<Service> s, const json& a) {
  auto text = arg_str(a, "url");
  if (!text) text = arg_str(a, "code");
  if (!text) co_return CoreError::message("нужен url или code");
  co_return co_await login_pair(std::move(s), key_of(a), std::move(*text));
}

// Both the challenge and the code must be present before anything is sent, the challenge being
// checked first.
awaitable<CommandResult> cmd_login_mfa(std::shared_ptr<Service> s, const json& a) {
  auto challenge = require_arg(arg_str(a, "challenge"), "нужен challenge");
  if (!challenge) co_return std::move(challenge).error();
  auto code = require_arg(arg_str(a, "code"), "нужен code");
  if (!code) co_return std::move(code).error();
  co_return co_await login_mfa(std::move(s), key_of(a), std::move(challenge).value(),
                               std::move(code).value());
}

awaitable<CommandResult> cmd_login_app_finish(std::shared_ptr<Service> s, const json& a) {
  auto url = require_arg(arg_str(a, "callback_url"), "нужен callback_url");
  if (!url) co_return std::move(url).error();
  co_return co_await login_app_finish(std::move(s), std::move(url).value());
}

awaitable<CommandResult> cmd_login_device(std::shared_ptr<Service> s, const json& a) {
  co_return co_await login_device(std::move(s), key_of(a));
}

// The arguments are ignored, since the state is asked of the service as a whole. The reference *s
// stays valid across the await because the shared pointer lives in this coroutine's frame.
awaitable<CommandResult> cmd_login_status(std::shared_ptr<Service> s, const json&) {
  co_return co_await login_status(*s);
}

// A logout yields only a status, so success is given a small JSON body and a failure is passed on
// as it is.
awaitable<CommandResult> cmd_logout(std::shared_ptr<Service> s, const json& a) {
  Status out = co_await logout(std::move(s), key_of(a));
  if (!out) co_return std::move(out).error();
  co_return json{{"ok", true}};
}

// Lists the sign-ins waiting for approval. The client is kept in a local for the whole call,
// because the request works through a reference to it.
awaitable<CommandResult> cmd_login_requests(std::shared_ptr<Service> s, const json& a) {
  auto client = co_await client_for_storage(*s, key_of(a));
  if (!client) co_return std::move(client).error();
  auto got = co_await client::login_requests(**client);
  if (!got) {
    const CoreError& e = got.error();
    // A 404 or 501 from the server is read as a server without this feature, so the caller gets an
    // empty list with supported false instead of an error. Another status, such as 500, or an
    // error that is not of the Api kind still fails the command.
    if (e.kind() == CoreError::Kind::Api && (e.http_status() == 404 || e.http_status() == 501)) {
      co_return json{{"items", json::array()}, {"supported", false}};
    }
    co_return std::move(got).error();
  }
  co_return json{{"items", api::login_requests_to_value(got->items)}, {"supported", true}};
}

// Sends one decision, approve or refuse. The storage's client is obtained before id and approve
// are checked, so a storage error is reported ahead of a missing argument.
awaitable<CommandResult> cmd_login_request_decide(std::shared_ptr<Service> s, const json& a) {
  auto client = co_await client_for_storage(*s, key_of(a));
  if (!client) co_return std::move(client).error();
  auto id = require_arg(arg_str(a, "id"), "нет id");
  if (!id) co_return std::move(id).error();
  // The flag has no default: leaving it out is an error, so that a forgotten argument is not taken
  // for a refusal. An explicit false is a valid answer and sends the refusal.
  auto approve = require_arg(args::arg_bool(a, "approve"), "нужен approve");
  if (!approve) co_return std::move(approve).error();
  Status done = co_await client::decide_login_request(**client, *id, *approve);
  if (!done) {
    const CoreError& e = done.error();
    // A request that no longer exists (404) or conflicts with its current state (409) is an
    // ordinary outcome: the command succeeds with result "gone" and the server's code, while a
    // 403, for instance, stays an error.
    if (e.kind() == CoreError::Kind::Api && (e.http_status() == 404 || e.http_status() == 409)) {
      co_return json{{"code", e.detail().code}, {"result", "gone"}};
    }
    co_return std::move(done).error();
  }
  // Reached only once the server has accepted the decision, so the log holds no line for failed or
  // "gone" attempts.
  log::info("bm_core::service",
            std::string("вход в веб без пароля: ") + (*approve ? "подтверждён" : "отклонён"));
  co_return json{{"result", "done"}};
}

// The names here are what a request's command name is matched against, so renaming one breaks its
// callers.
constexpr Command kCommands[] = {
    {"add_storage", &cmd_add_storage},
    {"remove_storage", &cmd_remove_storage},
    {"login_browser", &cmd_login_browser},
    {"login_app", &cmd_login_app},
    {"login_methods", &cmd_login_methods},
    {"login_password", &cmd_login_password},
    {"login_pair", &cmd_login_pair},
    {"login_mfa", &cmd_login_mfa},
    {"login_app_finish", &cmd_login_app_finish},
    {"login_device", &cmd_login_device},
    {"login_status", &cmd_login_status},
    {"logout", &cmd_logout},
    {"login_requests", &cmd_login_requests},
    {"login_request_decide", &cmd_login_request_decide},
};

}  // namespace

// The span points into a static array, which lets the dispatcher keep pointers to its entries.
std::span<const Command> storage_commands() { return kCommands; }

}  // namespace bm
