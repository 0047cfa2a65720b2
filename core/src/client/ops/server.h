#pragma once

// What the client learns about a server, the signed-in user and this
// device's registration.

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "api/device.h"
#include "api/server_info.h"
#include "client/api_client.h"

namespace bm::client {

// GET server-info, with "tenant" when one is given (an empty text included).
// Unauthenticated: it works before any sign-in and never renews tokens.
boost::asio::awaitable<Result<api::ServerInfo>> server_info(
    ApiClient& client, const std::optional<std::string>& tenant);

// The same request, also handing back the answer's Date header (by the
// printable-header rule; none when missing), for comparing clocks.
struct DatedServerInfo {
  api::ServerInfo info;
  std::optional<std::string> date;
};
boost::asio::awaitable<Result<DatedServerInfo>> server_info_dated(
    ApiClient& client, const std::optional<std::string>& tenant);

// GET me, authenticated.
boost::asio::awaitable<Result<api::Me>> me(ApiClient& client);

// POST devices with the device's own description; the server's record back.
boost::asio::awaitable<Result<api::Device>> register_device(ApiClient& client,
                                                            const api::DeviceInfo& device);

// GET devices/self: the server's record of this device's registration.
boost::asio::awaitable<Result<api::Device>> own_device(ApiClient& client);

}  // namespace bm::client
