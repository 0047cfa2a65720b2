#pragma once

// Reading a successful answer's body, strictly into a record or leniently
// into a JSON value. The operations of this folder read every body they keep
// through these two.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <string>

#include "client/text.h"
#include "error/result.h"
#include "json/codec.h"
#include "transport/http_message.h"

namespace bm::client {

// The whole body as UTF-8 text (invalid sequences replaced). A body that
// cannot be read is the transport's Network error.
boost::asio::awaitable<Result<std::string>> read_body_text(transport::HttpResponse response);

// Reads `text` as exactly one T with nothing but JSON whitespace around it; a
// text that does not read (empty, wrong shape, trailing characters) is a
// Contract error with the reader's description.
template <class T>
Result<T> decode_strict(std::string_view text) {
  T out{};
  json::Error error;
  if (!json::from_text(text, out, error)) return CoreError::contract(error.describe());
  return out;
}

// The body read strictly as T: a broken body is Network, a text that is not a
// T is Contract.
template <class T>
boost::asio::awaitable<Result<T>> read_strict(transport::HttpResponse response) {
  auto text = co_await read_body_text(std::move(response));
  if (!text) co_return std::move(text).error();
  co_return decode_strict<T>(text.value());
}

// The body read leniently: a body that cannot be read, is empty or is not
// one JSON value gives null. Never fails.
boost::asio::awaitable<nlohmann::json> read_lenient(transport::HttpResponse response);

}  // namespace bm::client
