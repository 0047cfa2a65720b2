#pragma once

// The instance's network settings as the network page sees them: the proxy,
// the organisation certificates trusted besides the system's, the speed
// limits; the rebuilding of every storage's client after a change; and the
// network pause of the sync pairs.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "error/result.h"

namespace bm {

class Service;

// The network map: {"ca": [{"fingerprint"}...], "proxy_has_password",
// "proxy_mode", "proxy_url", "proxy_user", "speed_down_kbs", "speed_up_kbs"}.
// The settings' read lock is held while the proxy password is looked up.
// Never fails.
boost::asio::awaitable<nlohmann::json> network_settings(Service& service);

// {"fingerprint"} per stored certificate that still reads, in list order.
nlohmann::json trusted_ca_list_json(const std::vector<std::string>& ca_pem);

// Each storage's client gets a new transport made from proxy_config for its
// storage, in the map's order; the first failure stops and is returned.
boost::asio::awaitable<Status> rebuild_clients(Service& service);

// "mode", "url", "user", "password" of `args`; answers the network map.
boost::asio::awaitable<Result<nlohmann::json>> proxy_set(Service& service,
                                                         const nlohmann::json& args);
// "pem" or else "der_base64", and "dry_run".
boost::asio::awaitable<Result<nlohmann::json>> ca_add(Service& service, const nlohmann::json& args);
boost::asio::awaitable<Result<nlohmann::json>> ca_remove(Service& service, std::string fingerprint);
boost::asio::awaitable<Result<nlohmann::json>> speed_set(Service& service, uint64_t down_kbs,
                                                         uint64_t up_kbs);

// True exactly when sync is limited to unmetered networks and the network
// is metered.
bool network_paused(const Service& service);
// Wakes the worker of every running pair; only notifies.
boost::asio::awaitable<void> kick_all_pairs(Service& service);
// Wakes the worker of every running pair of the storage of that key: the
// settings' read lock, then the pairs map's, both held while signalling. A
// configured pair that is not running is skipped. Only notifies.
boost::asio::awaitable<void> kick_storage_pairs(Service& service, std::string storage_key);

}  // namespace bm
