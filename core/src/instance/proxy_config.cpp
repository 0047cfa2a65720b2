#include "instance/service.h"

namespace bm {

boost::asio::awaitable<transport::TransportConfig> Service::proxy_config(
    const StorageConfig* storage) {
  transport::TransportConfig config;
  ProxySettings proxy;
  {
    auto settings = co_await settings_.read();
    config.ca_certs = settings->ca_pem;
    proxy = settings->proxy;
  }
  if (storage != nullptr && storage->ca_pem) config.ca_certs.push_back(*storage->ca_pem);

  const bool has_url = proxy.url && !proxy.url->empty();
  if (proxy.mode == "manual" && has_url) {
    std::optional<transport::ProxyCredentials> credentials;
    if (proxy.user && !proxy.user->empty()) {
      // The password is read only now, with the settings' lock released; a
      // missing or unreadable one counts as empty.
      auto password = co_await params_.secrets->get("proxy-password");
      transport::ProxyCredentials c;
      c.user = *proxy.user;
      if (password && *password) c.password = std::move(**password);
      credentials = std::move(c);
    }
    config.proxy = transport::ProxyMode::url(*proxy.url, std::move(credentials));
  } else if (proxy.mode == "none") {
    config.proxy = transport::ProxyMode::none();
  } else {
    // "system", "manual" without an address and any other text.
    config.proxy = transport::ProxyMode::system();
  }
  co_return config;
}

}  // namespace bm
