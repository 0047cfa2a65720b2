#pragma once

// The server half of the self-check: can the storage's server be reached, is
// the connection protected, does it answer as this product's server with a
// contract the app understands, do the clocks agree, is the app new enough,
// does the sign-in work, what does the policy say and what does the server
// know of this device.

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string>

#include "api/policy.h"
#include "api/server_info.h"
#include "client/api_client.h"
#include "diagnostics/doctor_check.h"
#include "json/time.h"

namespace bm::diagnostics {

// What one run found.
struct ServerChecks {
  std::optional<api::Policy>
      policy;        // the decoded policy; none when its step failed or did not run
  CheckList checks;  // in the order the steps produced them
  std::optional<api::ServerInfo> server_info;  // kept even when identity or contract failed
};

// The source of the device's current UTC time, compared with the server's
// Date header.
using CheckClock = std::function<Timestamp()>;

// Runs the server checks against `client`'s server (the tenant sent with
// server-info when given), one step after another: network, tls, server_info,
// clock, app_version, token, policy, device. A step that needs what an
// earlier one failed to get is skipped or ends the run; no step fails the
// call. The name lookup and the TCP connection are each given 5 s. The
// client's own token renewal before GET me is what the token step reports
// as a repair.
boost::asio::awaitable<ServerChecks> run_checks(client::ApiClient& client,
                                                std::optional<std::string> tenant,
                                                CheckClock now = &Timestamp::now);

// " Обновление: {}" for an announced update address; none without one.
std::optional<std::string> update_hint(const std::optional<std::string>& manifest_url);

// The UTC calendar date of `t` as "%d.%m.%Y" (16.12.2026).
std::string format_date_dmy(Timestamp t);

}  // namespace bm::diagnostics
