#include "client/ops/server.h"

#include "client/ops/call.h"
#include "client/ops/origin.h"

namespace bm::client {

namespace asio = boost::asio;

namespace {

Result<Url> server_info_url(ApiClient& client, const std::optional<std::string>& tenant) {
  std::vector<std::string> segments{"server-info"};
  auto url = client.url(segments);
  if (!url) return url;
  std::vector<QueryPair> query{{"tenant", tenant}};
  return with_query(std::move(url).value(), query);
}

}  // namespace

asio::awaitable<Result<api::ServerInfo>> server_info(ApiClient& client,
                                                     const std::optional<std::string>& tenant) {
  auto url = server_info_url(client, tenant);
  co_return co_await get_record<api::ServerInfo>(client, std::move(url), false);
}

asio::awaitable<Result<DatedServerInfo>> server_info_dated(
    ApiClient& client, const std::optional<std::string>& tenant) {
  auto url = server_info_url(client, tenant);
  transport::HeaderList headers;
  auto answer = co_await send_request(client, Method::Get, std::move(url), std::move(headers),
                                      RequestBody::none(), false);
  if (!answer) co_return std::move(answer).error();
  DatedServerInfo out;
  out.date = header_text(answer.value(), "Date");
  auto info = co_await read_strict<api::ServerInfo>(std::move(answer).value());
  if (!info) co_return std::move(info).error();
  out.info = std::move(info).value();
  co_return out;
}

asio::awaitable<Result<api::Me>> me(ApiClient& client) {
  std::vector<std::string> segments{"me"};
  auto url = client.url(segments);
  co_return co_await get_record<api::Me>(client, std::move(url));
}

asio::awaitable<Result<api::Device>> register_device(ApiClient& client,
                                                     const api::DeviceInfo& device) {
  std::vector<std::string> segments{"devices"};
  auto url = client.url(segments);
  transport::HeaderList headers;
  co_return co_await send_record<api::Device>(client, Method::Post, std::move(url),
                                              std::move(headers), device.to_value());
}

asio::awaitable<Result<api::Device>> own_device(ApiClient& client) {
  std::vector<std::string> segments{"devices", "self"};
  auto url = client.url(segments);
  co_return co_await get_record<api::Device>(client, std::move(url));
}

}  // namespace bm::client
