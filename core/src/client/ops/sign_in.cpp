/*
 * Obtains tokens and handles sign-ins that wait for a decision. login goes through building,
 * sending and reading by itself, because its answer may be tokens or a further step;
 * exchange_grant leaves this to request_token and gets tokens or an error. Both hand the client a
 * copy of a received set before returning it, so the state they change lives in the ApiClient.
 */
#include "client/ops/sign_in.h"

#include "client/json_calls.h"
#include "json/writer.h"
#include "log/log.h"

namespace bm::client {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kTarget = "bm_core::client";
constexpr const char* kHidden = "<скрыто>";

void hide(std::optional<std::string>& field) {
  // An unset field stays unset, so the log still shows which fields the request carried.
  if (field) *field = kHidden;
}

}  // namespace

std::string masked_token_request(const api::TokenRequest& request) {
  // Only the copy is masked, since the caller's request is still to be sent with its real values.
  // A new secret field needs its own hide line here.
  api::TokenRequest copy = request;
  hide(copy.code);
  hide(copy.code_verifier);
  hide(copy.device_code);
  hide(copy.refresh_token);
  hide(copy.password);
  return json::dump(copy.to_value());
}

asio::awaitable<Result<api::LoginOutcome>> login(ApiClient& client,
                                                 const api::TokenRequest& token) {
  std::vector<std::string> segments{"auth", "token"};
  auto url = client.url(segments);
  if (!url) co_return std::move(url).error();
  ApiRequest request;
  request.method = Method::Post;
  request.url = std::move(url).value();
  request.body = RequestBody::json(token.to_value());
  request.authenticated = false;
  request.allow_redirect = false;

  // Asked first, so that the masked text is built only when it will be logged.
  if (log::enabled(log::Level::Debug, kTarget)) {
    log::event(log::Level::Debug, kTarget, "запрос токена",
               {{"body", masked_token_request(token)}});
  }
  auto built = co_await client.execute(request);
  if (!built) co_return std::move(built).error();
  auto transport = client.transport();
  auto sent = co_await transport->send(std::move(built).value());
  if (!sent) co_return std::move(sent).error();
  transport::HttpResponse answer = std::move(sent).value();
  // Both 200 and 299 count as success; a 302, for instance, goes to decode_response.
  if (answer.status() < 200 || answer.status() > 299) {
    co_return co_await client.decode_response(std::move(answer));
  }
  auto outcome = co_await client.read_json<api::LoginOutcome>(std::move(answer));
  if (!outcome) co_return std::move(outcome).error();
  if (const auto* set = std::get_if<api::TokenSet>(&outcome.value())) {
    // Copied because outcome still owns the set and is returned below.
    api::TokenSet kept = *set;
    Status stored = co_await client.set_tokens(std::move(kept));
    if (!stored) co_return std::move(stored).error();
  }
  co_return std::move(outcome).value();
}

asio::awaitable<Result<api::TokenSet>> exchange_grant(ApiClient& client,
                                                      const api::TokenRequest& token) {
  auto set = co_await client.request_token(token);
  if (!set) co_return std::move(set).error();
  // One copy goes to the client and the original to the caller; if storing fails, the caller gets
  // that error instead of the set.
  api::TokenSet kept = set.value();
  Status stored = co_await client.set_tokens(std::move(kept));
  if (!stored) co_return std::move(stored).error();
  co_return std::move(set).value();
}

asio::awaitable<Result<api::LoginRequests>> login_requests(ApiClient& client) {
  std::vector<std::string> segments{"login-requests"};
  auto url = client.url(segments);
  if (!url) co_return std::move(url).error();
  co_return co_await client.get_json<api::LoginRequests>(std::move(url).value(), true);
}

asio::awaitable<Status> decide_login_request(ApiClient& client, std::string_view id, bool approve) {
  // The id is copied out of the view, so the segments own their text.
  std::vector<std::string> segments{"login-requests", std::string(id),
                                    approve ? "approve" : "deny"};
  auto url = client.url(segments);
  if (!url) co_return std::move(url).error();
  transport::HeaderList headers;
  co_return co_await client.send_no_content(Method::Post, std::move(url).value(),
                                            std::move(headers));
}

}  // namespace bm::client
