#pragma once

// The request shapes that the operations of this folder share: an
// authenticated JSON call read strictly into a record, one read leniently
// into a JSON value, and one whose answer is dropped. Every request has the
// default time limit and allows no redirect; the address comes as the Result
// of ApiClient::url, so a refused segment fails before anything is sent.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>

#include "client/api_client.h"
#include "client/ops/answer.h"

namespace bm::client {

// One request through ApiClient::send.
boost::asio::awaitable<Result<transport::HttpResponse>> send_request(
    ApiClient& client, Method method, Result<Url> url, transport::HeaderList headers,
    RequestBody body, bool authenticated);

// GET without body, the answer read strictly as T.
template <class T>
boost::asio::awaitable<Result<T>> get_record(ApiClient& client, Result<Url> url,
                                             bool authenticated = true) {
  transport::HeaderList headers;
  auto answer = co_await send_request(client, Method::Get, std::move(url), std::move(headers),
                                      RequestBody::none(), authenticated);
  if (!answer) co_return std::move(answer).error();
  co_return co_await read_strict<T>(std::move(answer).value());
}

// An authenticated request with a JSON body, the answer read strictly as T.
template <class T>
boost::asio::awaitable<Result<T>> send_record(ApiClient& client, Method method, Result<Url> url,
                                              transport::HeaderList headers,
                                              nlohmann::json body) {
  auto answer = co_await send_request(client, method, std::move(url), std::move(headers),
                                      RequestBody::json(std::move(body)), true);
  if (!answer) co_return std::move(answer).error();
  co_return co_await read_strict<T>(std::move(answer).value());
}

// An authenticated request without body, the answer read leniently (null when
// it holds no JSON).
boost::asio::awaitable<Result<nlohmann::json>> send_lenient(ApiClient& client, Method method,
                                                            Result<Url> url);

// An authenticated request without body whose answer is dropped unread.
boost::asio::awaitable<Status> send_no_content(ApiClient& client, Method method, Result<Url> url,
                                               transport::HeaderList headers = {});

// The If-Match header list for an expected etag, empty without one.
transport::HeaderList if_match(const std::optional<std::string>& etag);

}  // namespace bm::client
