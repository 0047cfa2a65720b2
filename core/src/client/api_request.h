#pragma once

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "client/url.h"
#include "transport/http_message.h"

namespace bm::client {

enum class Method { Get, Post, Put, Delete, Patch };

// "GET", "POST", "PUT", "DELETE" or "PATCH".
std::string_view method_name(Method m);

// The body of a request.
struct RequestBody {
  struct None {};
  // Sent as compact JSON text (keys sorted) with Content-Type application/json,
  // unless the request's extra headers already name a Content-Type.
  struct Json {
    nlohmann::json value;
  };
  // Sent byte for byte as application/octet-stream, unless the request's
  // extra headers already name a Content-Type (a JSON text whose key order
  // matters goes this way); every attempt shares the one buffer.
  struct Bytes {
    std::shared_ptr<const transport::Bytes> data;
  };
  // A local file streamed from disk as application/octet-stream with its size
  // as Content-Length; opened anew for every attempt.
  struct File {
    std::string path;
  };

  std::variant<None, Json, Bytes, File> value = None{};

  static RequestBody none() { return {None{}}; }
  static RequestBody json(nlohmann::json v) { return {Json{std::move(v)}}; }
  static RequestBody bytes(transport::Bytes data) {
    return {Bytes{std::make_shared<const transport::Bytes>(std::move(data))}};
  }
  static RequestBody file(std::string path) { return {File{std::move(path)}}; }
};

// The time limit of a request that sets none.
inline constexpr std::chrono::seconds kDefaultRequestTimeout{60};

// One prepared REST request. It is a reusable description: every attempt
// builds a fresh HTTP request from it, so the resend after a token refresh
// sends the same method, address, headers and body again.
struct ApiRequest {
  RequestBody body;
  Url url;
  // Extra headers, sent in this order (If-Match, Range, ...).
  transport::HeaderList headers;
  // Limit for the whole exchange; kDefaultRequestTimeout when absent.
  std::optional<std::chrono::milliseconds> timeout;
  // The stall limit of a file transfer; none for ordinary calls.
  std::optional<transport::StallLimit> stall;
  // Ends the exchange at once when cancelled (transport::HttpRequest).
  std::shared_ptr<const runtime::Cancellation> cancel;
  // A long poll of the change feed (transport::HttpRequest::long_poll).
  bool long_poll = false;
  Method method = Method::Get;
  // Carries the bearer token and the device header, is checked for expiry
  // first and handles a 401 by refreshing; fails without a sign-in.
  bool authenticated = true;
  // A first answer of 302, 303 or 307 is handed to the caller, which follows
  // it itself.
  bool allow_redirect = false;
};

}  // namespace bm::client
