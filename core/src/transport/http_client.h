#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "error/result.h"
#include "transport/http_message.h"
#include "transport/transport_config.h"

namespace bm::transport {

namespace detail {
class CurlEngine;
}

// The HTTP client: a cheap shared handle. Copies share one connection pool,
// driven from the runtime's event loop, and one configuration (user agent,
// time limits, proxy, trusted roots). It never follows redirects: a 3xx answer comes back as it is.
// Long polls (HttpRequest::long_poll) share a second pool of the same
// configuration, made at the first of them: a poll that waits never holds a
// connection the next ordinary call would have taken, and the calls never
// take turns on the poll's connection, so each connection keeps one kind of
// traffic (as a server that serves a connection per thread expects).
// Safe to use from any number of tasks at once.
class HttpClient {
 public:
  // Sends `request` and completes, on the caller's executor, when the status
  // and headers of the answer have arrived; the body is read from the answer.
  // Any status is an answer. A header or method that may not travel fails
  // before anything is sent; every failure is a Network error (network_error).
  boost::asio::awaitable<Result<HttpResponse>> execute(HttpRequest request) const;

  std::chrono::milliseconds connect_timeout() const;
  const std::string& user_agent() const;

 private:
  friend Result<HttpClient> build_http_client(const TransportConfig& config);
  struct Pools;
  explicit HttpClient(std::shared_ptr<detail::CurlEngine> engine);

  // The engine of the long polls, made at the first call; the ordinary one
  // when it cannot be made.
  std::shared_ptr<detail::CurlEngine> long_poll_engine() const;

  std::shared_ptr<Pools> pools_;
};

// Builds a client from `config`: redirects off, the connect limit (10 s when
// absent), the user agent ("Brimsel" when absent), the overall limit when
// set, the proxy, and the extra CA certificates trusted on top of the
// system's root store, which is read now. Failures: the error of
// parse_proxy_url unchanged; Message "прокси: {}" for a proxy address the
// HTTP client refuses; Network for anything else (an invalid user agent, a
// certificate the TLS layer refuses, an unreadable root store).
Result<HttpClient> build_http_client(const TransportConfig& config);

}  // namespace bm::transport
