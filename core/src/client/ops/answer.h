#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "transport/http_message.h"

namespace bm::client {

// A successful answer's body read leniently, for a call that goes through
// ApiClient::send itself: a body that cannot be read, is empty or is not one
// JSON value gives null. Never fails.
boost::asio::awaitable<nlohmann::json> read_lenient(transport::HttpResponse response);

}  // namespace bm::client
