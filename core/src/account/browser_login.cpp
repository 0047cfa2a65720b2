// The sign-ins that run on after their command answers (the device code and
// the browser returning to a loopback listener) and the sign-in sheet that
// returns through the app's own scheme.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/url/parse.hpp>
#include <chrono>

#include "account/sign_in.h"
#include "api/token_request.h"
#include "auth/authorize.h"
#include "auth/form_query.h"
#include "auth/loopback.h"
#include "client/api_client.h"
#include "client/json_calls.h"
#include "client/ops/server.h"
#include "client/ops/sign_in.h"
#include "instance/service.h"
#include "instance/storage_entry.h"
#include "json/codec.h"
#include "json/reader.h"
#include "json/record.h"
#include "runtime/runtime.h"
#include "runtime/spawn.h"
#include "transport/http_client.h"

namespace bm {

// The answer of the device-code request.
struct DeviceCodeResponse {
  std::string device_code;
  std::string user_code;
  std::string verification_uri;
  std::optional<std::string> verification_uri_complete;
  // Both numbers are taken as seconds by poll_device_code, which also bounds them, so a zero or
  // huge value is acceptable here.
  uint64_t expires_in = 0;
  uint64_t interval = 0;
};

// The specialisation has to stand before login_device, whose read_json call uses it.
// verification_uri_complete may be absent, and the reply then carries null for it.
template <>
struct json::Record<DeviceCodeResponse> {
  using T = DeviceCodeResponse;
  static constexpr std::string_view type_name = "DeviceCodeResponse";
  static constexpr auto fields = std::make_tuple(
      required("device_code", &T::device_code), required("user_code", &T::user_code),
      required("verification_uri", &T::verification_uri),
      optional("verification_uri_complete", &T::verification_uri_complete),
      required("expires_in", &T::expires_in), required("interval", &T::interval));
};

namespace {

namespace asio = boost::asio;

boost::asio::awaitable<std::string> read_device_name(Service& service) {
  auto settings = co_await service.settings().read();
  co_return device_name(*settings);
}

boost::asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  timer.expires_after(d);
  co_await timer.async_wait(asio::use_awaitable);
}

// Puts a new background sign-in into the slot and gives its cell.
boost::asio::awaitable<std::shared_ptr<LoginProgress>> open_background(Service& service,
                                                                       std::string key) {
  auto cell = std::make_shared<LoginProgress>();
  SignInSlots& slots = sign_in_slots(service);
  auto guard = co_await slots.background_lock.lock();
  // The cell is shared between the slot and the task that will settle it. Storing a new one drops
  // the slot's hold on the former cell, but a former task still owns its own pointer and settles
  // that, so it cannot overwrite the outcome of the newer sign-in.
  slots.background = BackgroundLogin{std::move(key), cell};
  co_return cell;
}

// Last step of both background tasks: success stores the user name, failure the text meant for the
// user. The value changes under the cell's own lock, so a reader must take it too.
boost::asio::awaitable<void> settle(std::shared_ptr<LoginProgress> cell,
                                    Result<std::string> outcome) {
  auto guard = co_await cell->lock.lock();
  if (outcome) {
    cell->value = LoginProgress::Ok{std::move(outcome).value()};
  } else {
    cell->value = LoginProgress::Error{outcome.error().user_message()};
  }
}

// After the tokens: completion, then the user's name from a fresh GET me.
boost::asio::awaitable<Result<std::string>> finish_with_user(std::shared_ptr<Service> service,
                                                             std::shared_ptr<StorageEntry> storage,
                                                             std::string label) {
  Status done = co_await complete_login(service, storage, std::move(label));
  if (!done) co_return std::move(done).error();
  auto me = co_await client::me(*storage->client);
  if (!me) co_return std::move(me).error();
  co_return user_name_of(*me);
}

// Asks for the tokens after each pause until they come, the code expires or a final error arrives.
// With interval 5 and expires_in 12 it asks after about 5 and 10 seconds, and the wake-up at about
// 15 ends it as expired without a request.
boost::asio::awaitable<Result<std::string>> poll_device_code(std::shared_ptr<Service> service,
                                                             std::shared_ptr<StorageEntry> storage,
                                                             std::string device_code,
                                                             uint64_t expires_in,
                                                             uint64_t interval) {
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  // A life too long for the clock never ends.
  const uint64_t life = std::max<uint64_t>(expires_in, 1);
  // The whole seconds left before the clock's largest value, less one. Adding a longer life to
  // start would overflow the time point, so such a life gets no deadline at all.
  const uint64_t max_life = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                                      Clock::time_point::max() - start)
                                                      .count()) -
                            1;
  std::optional<Clock::time_point> deadline;
  // A life of zero was raised to one second above. An unset deadline means polling goes on until
  // the server's answer ends it.
  if (life < max_life) deadline = start + std::chrono::seconds(life);
  // The pause stays between one second and a day: 0 becomes 1, so the loop cannot spin, and 100000
  // becomes 86400.
  const auto pause =
      std::chrono::seconds(std::max<uint64_t>(std::min<uint64_t>(interval, 86400), 1));
  for (;;) {
    // The wait comes before the first request, and the deadline is looked at right after the wait,
    // so a code known to have expired is not sent.
    co_await sleep_for(pause);
    if (deadline && Clock::now() >= *deadline) {
      co_return CoreError::login_incomplete("код устройства истёк");
    }
    api::TokenRequest request(api::GrantType::DeviceCode);
    request.device_code = device_code;
    auto tokens = co_await client::exchange_grant(*storage->client, request);
    if (tokens) break;
    const CoreError& error = tokens.error();
    // These two codes mean the sign-in is still open, so the loop goes on. Another code, or an
    // error of a kind other than Api, ends it at once.
    if (error.kind() == CoreError::Kind::Api &&
        (error.detail().code == "authorization_pending" || error.detail().code == "slow_down")) {
      continue;
    }
    co_return std::move(tokens).error();
  }
  co_return co_await finish_with_user(service, storage, "device");
}

// Body of the detached device-code task. Its parameters are held by value because login_device
// answers without waiting for it; the outcome goes to the cell alone.
boost::asio::awaitable<void> device_login_poller(std::shared_ptr<Service> service,
                                                 std::shared_ptr<StorageEntry> storage,
                                                 std::shared_ptr<LoginProgress> cell,
                                                 std::string device_code, uint64_t expires_in,
                                                 uint64_t interval) {
  auto outcome =
      co_await poll_device_code(service, storage, std::move(device_code), expires_in, interval);
  co_await settle(std::move(cell), std::move(outcome));
}

// Three steps in order: the browser's return with code and state, their exchange for tokens, then
// completion. The first failure is the outcome, so a wait that ends without a return sends no
// request.
boost::asio::awaitable<Result<std::string>> listen_and_finish(
    std::shared_ptr<auth::LoopbackListener> listener, auth::AuthorizeRequest request,
    std::string label, std::shared_ptr<Service> service, std::shared_ptr<StorageEntry> storage) {
  auto back = co_await listener->wait(auth::kLoopbackWait);
  if (!back) co_return std::move(back).error();
  auto tokens = co_await auth::exchange_browser_code(request, *storage->client,
                                                     std::move(back->code), std::move(back->state));
  if (!tokens) co_return std::move(tokens).error();
  co_return co_await finish_with_user(service, storage, std::move(label));
}

boost::asio::awaitable<void> login_listener(std::shared_ptr<auth::LoopbackListener> listener,
                                            auth::AuthorizeRequest request, std::string label,
                                            std::shared_ptr<Service> service,
                                            std::shared_ptr<StorageEntry> storage,
                                            std::shared_ptr<LoginProgress> cell) {
  auto outcome =
      co_await listen_and_finish(listener, std::move(request), std::move(label), service, storage);
  co_await settle(std::move(cell), std::move(outcome));
}

// The listener's socket, timer and waiting all live on its strand; the task
// goes there and comes back, so a stray exception still reaches the logging
// of spawn_detached.
boost::asio::awaitable<void> on_listener_strand(std::shared_ptr<auth::LoopbackListener> listener,
                                                auth::AuthorizeRequest request, std::string label,
                                                std::shared_ptr<Service> service,
                                                std::shared_ptr<StorageEntry> storage,
                                                std::shared_ptr<LoginProgress> cell) {
  // Taken before the call below, because the arguments there move listener away and their order of
  // evaluation is not fixed.
  auto strand = listener->strand();
  co_await asio::co_spawn(strand,
                          login_listener(std::move(listener), std::move(request), std::move(label),
                                         std::move(service), std::move(storage), std::move(cell)),
                          asio::use_awaitable);
}

}  // namespace

// Starts the device sign-in and answers with the code for the user to enter, without waiting for
// the user; the polling goes on in the background task, which leaves its outcome in the cell.
boost::asio::awaitable<Result<nlohmann::json>> login_device(
    std::shared_ptr<Service> service, std::optional<std::string> storage_key) {
  auto found = co_await storage_for(*service, std::move(storage_key));
  if (!found) co_return std::move(found).error();
  std::shared_ptr<StorageEntry> storage = *found;
  std::string name = co_await read_device_name(*service);

  auto url = storage->client->url({"auth", "device"});
  if (!url) co_return std::move(url).error();
  nlohmann::json body = nlohmann::json::object();
  body["client_id"] = std::string(api::TokenRequest::kClientId);
  body["device_name"] = name;
  body["tenant"] =
      storage->config.tenant ? nlohmann::json(*storage->config.tenant) : nlohmann::json(nullptr);
  client::ApiRequest request;
  request.method = client::Method::Post;
  request.url = *url;
  request.body = client::RequestBody::json(body);
  // This request begins a sign-in, so it cannot rest on tokens from an earlier one.
  request.authenticated = false;
  auto answer = co_await storage->client->send(std::move(request));
  if (!answer) co_return std::move(answer).error();
  auto code = co_await storage->client->read_json<DeviceCodeResponse>(std::move(answer).value());
  if (!code) co_return std::move(code).error();

  // Reached after the server has given a code, so a failed request leaves an earlier background
  // sign-in in its slot. The cell must exist before the poller, which is handed it to settle.
  auto cell = co_await open_background(*service, storage->config.key);
  runtime::spawn_detached("device-code " + storage->config.key,
                          device_login_poller(service, storage, cell, code->device_code,
                                              code->expires_in, code->interval));

  // device_code is left out of the reply, as the poller already has it and the user needs just
  // user_code and the address.
  nlohmann::json reply = nlohmann::json::object();
  reply["expires_in"] = code->expires_in;
  reply["storage_key"] = storage->config.key;
  reply["user_code"] = code->user_code;
  reply["verification_uri"] = code->verification_uri;
  reply["verification_uri_complete"] = code->verification_uri_complete
                                           ? nlohmann::json(*code->verification_uri_complete)
                                           : nlohmann::json(nullptr);
  co_return reply;
}

// Signs in through a browser page, with a loopback listener for the return. provider comes before
// url here but after it in login_app; both have the same type, so a call with the two swapped
// still compiles.
boost::asio::awaitable<Result<nlohmann::json>> login_browser(std::shared_ptr<Service> service,
                                                             std::optional<std::string> storage_key,
                                                             std::optional<std::string> provider,
                                                             std::optional<std::string> url) {
  auto found = co_await storage_for(*service, std::move(storage_key));
  if (!found) co_return std::move(found).error();
  std::shared_ptr<StorageEntry> storage = *found;
  // Bound first because the listener's redirect_uri goes into the page address.
  auto bound = auth::LoopbackListener::bind(runtime::Runtime::instance().executor());
  if (!bound) co_return std::move(bound).error();
  std::shared_ptr<auth::LoopbackListener> listener = std::move(bound).value();
  std::string name = co_await read_device_name(*service);
  auto page = auth::prepare_authorize_page(*storage->client, url, provider);
  if (!page) {
    // No task owns the listener yet, so it is closed here by hand before the error is returned.
    listener->close();
    co_return std::move(page).error();
  }
  std::string label = auth::login_method_label(provider, "browser");
  auth::AuthorizeRequest request = auth::build_authorize_url(
      std::move(page).value(), listener->redirect_uri(), storage->config.tenant, name);
  // Copied out now, since request is moved into the background task below while the reply still
  // needs the address.
  std::string address(request.url.buffer());

  auto cell = co_await open_background(*service, storage->config.key);
  // The task shares ownership of the listener, service and storage, which keeps them alive after
  // this command has answered.
  runtime::spawn_detached(
      "browser " + storage->config.key,
      on_listener_strand(listener, std::move(request), std::move(label), service, storage, cell));
  nlohmann::json reply = nlohmann::json::object();
  reply["storage_key"] = storage->config.key;
  reply["url"] = address;
  co_return reply;
}

// Prepares the sign-in sheet and parks the request in the pending slot. No task runs in between:
// login_app_finish picks the request up when it is given the callback address. A second call
// replaces a request still waiting.
boost::asio::awaitable<Result<nlohmann::json>> login_app(std::shared_ptr<Service> service,
                                                         std::optional<std::string> storage_key,
                                                         std::optional<std::string> url,
                                                         std::optional<std::string> provider) {
  auto found = co_await storage_for(*service, std::move(storage_key));
  if (!found) co_return std::move(found).error();
  std::shared_ptr<StorageEntry> storage = *found;
  std::string name = co_await read_device_name(*service);
  auto page = auth::prepare_authorize_page(*storage->client, url, provider);
  if (!page) co_return std::move(page).error();
  auth::AuthorizeRequest request = auth::build_authorize_url(
      std::move(page).value(), "brimsel://auth", storage->config.tenant, name);
  std::string address(request.url.buffer());
  std::string label = auth::login_method_label(provider, "browser");
  {
    SignInSlots& slots = sign_in_slots(*service);
    auto guard = co_await slots.pending_lock.lock();
    slots.pending = PendingLogin{storage->config.key, std::move(request), std::move(label)};
  }
  nlohmann::json reply = nlohmann::json::object();
  reply["callback_scheme"] = "brimsel";
  reply["storage_key"] = storage->config.key;
  reply["url"] = address;
  co_return reply;
}

// Second half of login_app: checks the callback address, then exchanges the code and ends in
// finish_with_user like the background sign-ins.
boost::asio::awaitable<Result<nlohmann::json>> login_app_finish(std::shared_ptr<Service> service,
                                                                std::string callback_url) {
  std::optional<PendingLogin> pending;
  {
    SignInSlots& slots = sign_in_slots(*service);
    auto guard = co_await slots.pending_lock.lock();
    // The request is taken out before the callback is looked at, so it serves one attempt: after a
    // failure below, or on a repeated callback, login_app has to be called again. A moved-from
    // optional still counts as set, hence the reset.
    pending = std::move(slots.pending);
    slots.pending.reset();
  }
  if (!pending) co_return CoreError::login_incomplete("вход не был начат");
  auto parsed = boost::urls::parse_uri(callback_url);
  if (!parsed) {
    co_return CoreError::login_incomplete("ответ листа входа не разобрался: " +
                                          parsed.error().message());
  }
  client::Url returned(*parsed);
  // Looked at before code and state, so a refusal carried by the callback is reported as such
  // rather than as missing values.
  if (auto refusal = auth::callback_error(returned)) co_return CoreError::other(*refusal);
  auto pairs = auth::form_pairs(returned.encoded_query());
  const std::string* code = auth::last_value(pairs, "code");
  const std::string* state = auth::last_value(pairs, "state");
  if (code == nullptr || state == nullptr) {
    co_return CoreError::login_incomplete("в ответе листа входа нет code и state");
  }
  // The slot kept the key, not the entry, so the storage is looked up afresh; if that fails, no
  // exchange is tried.
  auto found = co_await storage_for(*service, pending->storage_key);
  if (!found) co_return std::move(found).error();
  std::shared_ptr<StorageEntry> storage = *found;
  auto tokens =
      co_await auth::exchange_browser_code(pending->request, *storage->client, *code, *state);
  if (!tokens) co_return std::move(tokens).error();
  auto user = co_await finish_with_user(service, storage, pending->method_label);
  if (!user) co_return std::move(user).error();
  nlohmann::json reply = nlohmann::json::object();
  reply["storage_key"] = storage->config.key;
  reply["user"] = *user;
  co_return reply;
}

}  // namespace bm
