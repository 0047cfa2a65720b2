/*
 * Holds what a client needs to talk to one server: the checked address, the API base derived from
 * it, the secret store, the transport and the speed limits. The addresses are worked out once, at
 * creation. Transport and limits can be replaced while in use: getters hand out shared handles
 * under a read lock, and setters swap them under a write lock.
 */
#include "client/api_client.h"

#include <limits>
#include <mutex>

#include "encoding/text_trim.h"
#include "json/enum.h"
#include "transport/address.h"
#include "version/version.h"

namespace bm::client {

// The sum is made in 128 bits, so a huge lifetime cannot overflow; past the 64-bit range the
// result is the latest Timestamp possible. Tokens obtained at second 1000 with a lifetime of 3600
// expire at 4600, with the same nanoseconds.
Timestamp expires_at(const api::StoredTokens& tokens) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  __int128 secs = static_cast<__int128>(tokens.obtained_at.secs) + tokens.set.expires_in;
  if (secs > kMax) return Timestamp{kMax, 999'999'999};
  return Timestamp{static_cast<int64_t>(secs), tokens.obtained_at.nanos};
}

transport::TransportConfig user_agent(transport::TransportConfig config, api::Platform platform) {
  // A user agent already set in the configuration wins.
  if (!config.user_agent) {
    config.user_agent = "Brimsel/" + std::string(app_version()) + " (" +
                        std::string(json::enum_name(platform)) + "; " +
                        std::string(platform_string()) + ")";
  }
  return config;
}

namespace {

// The normalised server address and the API base made from it.
Result<std::pair<Url, Url>> server_and_base(std::string_view text) {
  std::string_view t = trim_ascii(text);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  std::string full(t);
  if (full.find("://") == std::string::npos) full = "https://" + full;
  auto parsed = transport::parse_url(full);
  if (!parsed) return std::move(parsed).error();
  Url server = std::move(parsed).value();
  // Runs on the parsed address, after the default scheme is added, so typed and completed
  // addresses pass the same check.
  if (auto ok = transport::check_server_url(server); !ok) return std::move(ok).error();
  if (!server.has_authority() || server.host().empty()) {
    return CoreError::bad_url("нет имени сервера");
  }
  Url base = server;
  // The path is replaced, not extended: whatever path the server address had does not reach the
  // API base. The server address itself keeps its own.
  base.set_encoded_path(kApiBasePath);
  base.remove_query();
  base.remove_fragment();
  return std::make_pair(std::move(server), std::move(base));
}

}  // namespace

ApiClient::ApiClient(Url server, Url base, api::Platform platform,
                     std::shared_ptr<SecretStore> secrets, std::string secret_key,
                     std::shared_ptr<transport::HttpTransport> transport)
    : server_(std::move(server)),
      base_(std::move(base)),
      secret_key_(std::move(secret_key)),
      secrets_(std::move(secrets)),
      transport_(std::move(transport)),
      speed_limits_(std::make_shared<ratelimit::SpeedLimits>()),
      platform_(platform),
      clock_(&Timestamp::now) {}

Result<std::shared_ptr<ApiClient>> ApiClient::create(std::string_view server,
                                                     api::Platform platform,
                                                     std::shared_ptr<SecretStore> secrets,
                                                     std::string secret_key,
                                                     transport::TransportConfig config) {
  // The address is checked before a transport is built, so a bad one fails without that work.
  auto addresses = server_and_base(server);
  if (!addresses) return std::move(addresses).error();
  auto made = transport::make_transport(user_agent(std::move(config), platform));
  if (!made) return std::move(made).error();
  // These are references into `addresses`, and moving from them below empties it.
  auto& [srv, base] = addresses.value();
  return std::shared_ptr<ApiClient>(new ApiClient(std::move(srv), std::move(base), platform,
                                                  std::move(secrets), std::move(secret_key),
                                                  std::move(made).value()));
}

// Takes the transport as it is: no user agent is added here, unlike in create().
Result<std::shared_ptr<ApiClient>> ApiClient::create_with(
    std::string_view server, api::Platform platform, std::shared_ptr<SecretStore> secrets,
    std::string secret_key, std::shared_ptr<transport::HttpTransport> transport) {
  auto addresses = server_and_base(server);
  if (!addresses) return std::move(addresses).error();
  auto& [srv, base] = addresses.value();
  return std::shared_ptr<ApiClient>(new ApiClient(std::move(srv), std::move(base), platform,
                                                  std::move(secrets), std::move(secret_key),
                                                  std::move(transport)));
}

Result<Url> ApiClient::url(const std::vector<std::string>& segments) const {
  return build_url(base_, segments);
}

Url ApiClient::authorize_url() const {
  std::vector<std::string> segments{"auth", "authorize"};
  // The result is unwrapped unchecked, which relies on build_url accepting these two fixed
  // segments; check that again when changing them.
  return std::move(build_url(base_, segments)).value();
}

// The caller gets its own share of the handle, so a request under way keeps its transport alive
// even if another is set meanwhile.
std::shared_ptr<transport::HttpTransport> ApiClient::transport() const {
  std::shared_lock g(transport_mutex_);
  return transport_;
}

Status ApiClient::reconfigure(transport::TransportConfig config) {
  // Built before the lock is taken and before anything is replaced: on failure the current
  // transport stays in use, and readers do not wait for the construction.
  auto made = transport::make_transport(user_agent(std::move(config), platform_));
  if (!made) return std::move(made).error();
  set_transport(std::move(made).value());
  return {};
}

void ApiClient::set_transport(std::shared_ptr<transport::HttpTransport> transport) {
  // Only the swap happens under the lock. Destroying a transport may take time, and getters would
  // have to wait for it.
  std::unique_lock g(transport_mutex_);
  transport_.swap(transport);
  // The previous handle is released after the lock, by `transport`.
  g.unlock();
}

std::shared_ptr<ratelimit::SpeedLimits> ApiClient::speed_limits() const {
  std::shared_lock g(speed_mutex_);
  return speed_limits_;
}

void ApiClient::set_speed_limits(std::shared_ptr<ratelimit::SpeedLimits> limits) {
  std::unique_lock g(speed_mutex_);
  // As with the transport, the old limits leave with the parameter once the lock is released;
  // holders of the earlier handle keep those limits until they ask again.
  speed_limits_.swap(limits);
  g.unlock();
}

std::ostream& operator<<(std::ostream& out, const ApiClient& client) {
  // Prints the server address alone, keeping the secret's entry name out of logs.
  return out << "ApiClient(" << client.server_.buffer() << ")";
}

}  // namespace bm::client
