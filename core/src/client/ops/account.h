#pragma once

// The account as a whole: its storages, its usage, the organisation policy
// and the server information read together with the server's clock. Every
// call is one REST request; failures of the request road are passed back
// unchanged, an unreadable answer body is a Network error and one that does
// not decode a Contract error with the reader's text. The client is borrowed
// for the call.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "api/page.h"
#include "api/policy.h"
#include "api/server_info.h"
#include "api/storage.h"
#include "client/api_client.h"
#include "error/result.h"
#include "json/time.h"

namespace bm::client {

// GET storages: the first page only (no cursor, no limit sent); a
// "next_cursor" in it is handed back and nothing more is fetched.
boost::asio::awaitable<Result<api::Page<api::Storage>>> storages(ApiClient& client);

// GET me/usage, the server's JSON value.
boost::asio::awaitable<Result<nlohmann::json>> usage(ApiClient& client);

// GET policy, read as a Policy.
boost::asio::awaitable<Result<api::Policy>> policy(ApiClient& client);

// The server information and the server's clock.
struct ServerInfoWithDate {
  api::ServerInfo info;
  // The instant of the answer's Date header; none when it has none, or one
  // that is not RFC 2822 text of visible ASCII.
  std::optional<Timestamp> server_time;
};

// GET server-info, with "tenant" when one is given (without one the address
// has no query part), never authenticated: no bearer token and no device
// header even when the client is signed in. The Date header never makes the
// call fail.
boost::asio::awaitable<Result<ServerInfoWithDate>> server_info_with_date(
    ApiClient& client, std::optional<std::string> tenant);

}  // namespace bm::client
