#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "error/result.h"
#include "transport/http_client.h"
#include "transport/http_message.h"
#include "transport/transport_config.h"

namespace bm::transport {

// The seam through which every server client reaches the network. Held as a
// shared, thread-safe handle; tests put a fake behind it.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Sends one prepared request. Any status, 3xx to 5xx included, is an
  // answer; a failure is a Network error.
  virtual boost::asio::awaitable<Result<HttpResponse>> send(HttpRequest request) = 0;
  // The HTTP client as first built.
  virtual const HttpClient& client() const = 0;
};

// The one real transport: sends through its current HTTP client and, when a
// server's certificate comes from an authority the device does not trust,
// re-reads the system's root certificates (at most once every 30 seconds per
// transport, on the blocking pool) and sends a copyable request once more.
class DefaultTransport final : public HttpTransport,
                               public std::enable_shared_from_this<DefaultTransport> {
 public:
  using Rebuild = std::function<Result<HttpClient>()>;

  static constexpr std::chrono::seconds kRootReloadInterval{30};

  // Builds the client from a private copy of `config`; the same copy serves
  // every later rebuild. Failure: the error of build_http_client.
  static Result<std::shared_ptr<DefaultTransport>> create(const TransportConfig& config);
  // The same over an arbitrary rebuild function, which runs once now.
  static Result<std::shared_ptr<DefaultTransport>> create_with(Rebuild rebuild);

  boost::asio::awaitable<Result<HttpResponse>> send(HttpRequest request) override;
  const HttpClient& client() const override { return client_; }

 private:
  DefaultTransport(HttpClient client, Rebuild rebuild)
      : client_(client), rebuild_(std::move(rebuild)), current_(std::move(client)) {}

  HttpClient current() const;

  const HttpClient client_;
  Rebuild rebuild_;
  mutable std::shared_mutex current_mutex_;
  HttpClient current_;
  std::mutex reload_mutex_;
  std::optional<std::chrono::steady_clock::time_point> last_root_reload_;
};

// A shared HttpTransport handle over a new DefaultTransport built from `config`.
Result<std::shared_ptr<HttpTransport>> make_transport(const TransportConfig& config);

}  // namespace bm::transport
