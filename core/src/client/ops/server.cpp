/*
 * Builds the address of each call from path segments, then lets the ApiClient send it and read the
 * answer into a typed value. An address that cannot be built ends the call before anything is
 * sent. The server-info calls share one address builder and go out unauthenticated, while the user
 * and device calls ask for authentication.
 */
#include "client/ops/server.h"

#include "client/json_calls.h"
#include "client/ops/origin.h"

namespace bm::client {

namespace asio = boost::asio;

namespace {

Result<Url> server_info_url(ApiClient& client, const std::optional<std::string>& tenant) {
  std::vector<std::string> segments{"server-info"};
  auto url = client.url(segments);
  if (!url) return url;
  // The pair is listed even without a tenant; its value is then an empty optional, not an empty
  // text, and the two must stay distinct.
  std::vector<QueryPair> query{{"tenant", tenant}};
  return with_query(std::move(url).value(), query);
}

}  // namespace

asio::awaitable<Result<api::ServerInfo>> server_info(ApiClient& client,
                                                     const std::optional<std::string>& tenant) {
  auto url = server_info_url(client, tenant);
  if (!url) co_return std::move(url).error();
  co_return co_await client.get_json<api::ServerInfo>(std::move(url).value(), false);
}

asio::awaitable<Result<DatedServerInfo>> server_info_dated(
    ApiClient& client, const std::optional<std::string>& tenant) {
  auto url = server_info_url(client, tenant);
  if (!url) co_return std::move(url).error();
  // Sent step by step instead of through get_json, which hands back the parsed value without the
  // headers needed here.
  ApiRequest request;
  request.method = Method::Get;
  request.url = std::move(url).value();
  request.authenticated = false;
  auto answer = co_await client.send(std::move(request));
  if (!answer) co_return std::move(answer).error();
  DatedServerInfo out;
  // Must come before read_json, which is given the answer by move. A missing or unprintable date
  // leaves the field empty and does not fail the call.
  out.date = header_text(answer.value(), "Date");
  auto info = co_await client.read_json<api::ServerInfo>(std::move(answer).value());
  if (!info) co_return std::move(info).error();
  out.info = std::move(info).value();
  co_return out;
}

asio::awaitable<Result<api::Me>> me(ApiClient& client) {
  std::vector<std::string> segments{"me"};
  auto url = client.url(segments);
  if (!url) co_return std::move(url).error();
  co_return co_await client.get_json<api::Me>(std::move(url).value(), true);
}

asio::awaitable<Result<api::Device>> register_device(ApiClient& client,
                                                     const api::DeviceInfo& device) {
  std::vector<std::string> segments{"devices"};
  auto url = client.url(segments);
  if (!url) co_return std::move(url).error();
  transport::HeaderList headers;
  // Held in a local, so the body lives in the coroutine's frame until the awaited send has
  // finished.
  nlohmann::json body = device.to_value();
  co_return co_await client.send_with_body<api::Device>(Method::Post, std::move(url).value(),
                                                        std::move(headers), body, true);
}

asio::awaitable<Result<api::Device>> own_device(ApiClient& client) {
  std::vector<std::string> segments{"devices", "self"};
  auto url = client.url(segments);
  if (!url) co_return std::move(url).error();
  co_return co_await client.get_json<api::Device>(std::move(url).value(), true);
}

}  // namespace bm::client
