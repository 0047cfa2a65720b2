#pragma once

// The generic JSON call helpers of ApiClient. Include this header where
// read_json, get_json or send_with_body are used with a record type.

#include <boost/asio/awaitable.hpp>

#include "client/api_client.h"
#include "client/text.h"
#include "json/codec.h"

namespace bm::client {

// A successful answer's body read leniently: the whole body as one JSON value
// (white space around it allowed); a body that cannot be read, is empty or is
// anything else gives null, never an error.
boost::asio::awaitable<nlohmann::json> read_json_lenient(transport::HttpResponse response);

template <class T>
boost::asio::awaitable<Result<T>> ApiClient::read_json(transport::HttpResponse response) {
  auto body = co_await response.read_all();
  if (!body) co_return std::move(body).error();
  std::string replaced;
  std::string_view text = utf8_text(body.value(), replaced);
  T value{};
  json::Error error;
  if (!json::from_text(text, value, error)) co_return CoreError::contract(error.describe());
  co_return value;
}

template <class T>
boost::asio::awaitable<Result<T>> ApiClient::get_json(Url url, bool authenticated) {
  ApiRequest request;
  request.url = std::move(url);
  request.method = Method::Get;
  request.authenticated = authenticated;
  auto answer = co_await send(std::move(request));
  if (!answer) co_return std::move(answer).error();
  co_return co_await read_json<T>(std::move(answer).value());
}

template <class T, class B>
boost::asio::awaitable<Result<T>> ApiClient::send_with_body(Method method, Url url,
                                                            transport::HeaderList headers,
                                                            const B& body, bool authenticated) {
  ApiRequest request;
  request.url = std::move(url);
  request.method = method;
  request.headers = std::move(headers);
  request.authenticated = authenticated;
  if constexpr (std::is_same_v<B, nlohmann::json>) {
    request.body = RequestBody::json(body);
  } else {
    request.body = RequestBody::json(json::to_value(body));
  }
  auto answer = co_await send(std::move(request));
  if (!answer) co_return std::move(answer).error();
  co_return co_await read_json<T>(std::move(answer).value());
}

}  // namespace bm::client
