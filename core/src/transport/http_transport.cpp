/*
 * Sends requests through a replaceable client and swaps it when a server's certificate issuer is
 * unknown. create_with runs the rebuild function once for the first client, and send runs it again
 * after such a failure. Each send works on its own copy of the client, so a swap leaves requests
 * in flight alone.
 */
#include "transport/http_transport.h"

#include "log/log.h"
#include "runtime/runtime.h"
#include "transport/network_error.h"

namespace bm::transport {

namespace asio = boost::asio;

Result<std::shared_ptr<DefaultTransport>> DefaultTransport::create(const TransportConfig& config) {
  auto copy = std::make_shared<const TransportConfig>(config);
  Rebuild rebuild = [copy] { return build_http_client(*copy); };
  return create_with(std::move(rebuild));
}

Result<std::shared_ptr<DefaultTransport>> DefaultTransport::create_with(Rebuild rebuild) {
  auto first = rebuild();
  if (!first.ok()) return std::move(first).error();
  return std::shared_ptr<DefaultTransport>(
      new DefaultTransport(std::move(first).value(), std::move(rebuild)));
}

HttpClient DefaultTransport::current() const {
  std::shared_lock g(current_mutex_);
  return current_;
}

asio::awaitable<Result<HttpResponse>> DefaultTransport::send(HttpRequest request) {
  // Keeps the transport alive across the awaits, as its members are used after them.
  auto self = shared_from_this();
  // Must come before the request is moved into execute.
  std::optional<HttpRequest> copy = request.try_clone();
  HttpClient client = current();
  auto first = co_await client.execute(std::move(request));
  if (first.ok() || !is_unknown_issuer(first.error())) co_return first;

  {
    // The time is noted before the rebuild, so a failed rebuild also starts the 30 seconds, and of
    // several sends failing together one rebuilds. The block ends the lock before the next await.
    std::lock_guard g(reload_mutex_);
    auto now = std::chrono::steady_clock::now();
    if (last_root_reload_ && now - *last_root_reload_ < kRootReloadInterval) co_return first;
    last_root_reload_ = now;
  }
  log::warn("bm_core::transport",
            "сертификат сервера не прошёл проверку: перечитываю корневые сертификаты системы");
  Rebuild rebuild = rebuild_;
  auto rebuilt = co_await runtime::spawn_blocking(std::move(rebuild));
  if (!rebuilt.ok()) co_return first;
  {
    std::unique_lock g(current_mutex_);
    current_ = rebuilt.value();
  }
  // A streamed body cannot be sent again, but the new client stays for later requests.
  if (!copy) co_return first;
  co_return co_await rebuilt.value().execute(std::move(*copy));
}

Result<std::shared_ptr<HttpTransport>> make_transport(const TransportConfig& config) {
  auto transport = DefaultTransport::create(config);
  if (!transport.ok()) return std::move(transport).error();
  return std::shared_ptr<HttpTransport>(std::move(transport).value());
}

}  // namespace bm::transport
