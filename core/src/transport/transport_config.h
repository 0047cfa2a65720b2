#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace bm::transport {

// The user name and password sent to a proxy as Basic authentication (or as
// the SOCKS5 user/password pair).
struct ProxyCredentials {
  std::string user;
  std::string password;
};

// How requests reach the network.
struct ProxyMode {
  // The proxies named by the usual environment variables (ALL_PROXY,
  // HTTP_PROXY, HTTPS_PROXY, NO_PROXY and their lower-case forms).
  struct System {};
  // No proxy at all, whatever the environment says.
  struct None {};
  // Every request goes through this one proxy; `url` must pass parse_proxy_url.
  struct Url {
    std::string url;
    std::optional<ProxyCredentials> credentials;
  };

  std::variant<System, None, Url> mode = System{};

  static ProxyMode system() { return {System{}}; }
  static ProxyMode none() { return {None{}}; }
  static ProxyMode url(std::string address, std::optional<ProxyCredentials> credentials = {}) {
    return {Url{std::move(address), std::move(credentials)}};
  }
};

// The HTTP settings of a server client.
struct TransportConfig {
  // Extra trusted CA certificates, each one certificate in the PEM form that
  // parse_ca_pem writes. They are trusted on top of the system's root store.
  std::vector<std::string> ca_certs;
  // The User-Agent of every request; "Brimsel" when absent.
  std::optional<std::string> user_agent;
  ProxyMode proxy;
  // Limit for setting up a connection (name lookup, TCP, proxy and TLS
  // handshake); 10 seconds when absent.
  std::optional<std::chrono::milliseconds> connect_timeout;
  // Overall limit of one exchange; none when absent.
  std::optional<std::chrono::milliseconds> timeout;
};

inline constexpr std::chrono::milliseconds kDefaultConnectTimeout{10000};
inline constexpr const char* kDefaultUserAgent = "Brimsel";

}  // namespace bm::transport
