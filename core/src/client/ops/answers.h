#pragma once

// What the operation families share beside the JSON call helpers of
// ApiClient (client/json_calls.h, which also reads an answer leniently): the
// address of an operation from its path segments (a "." or ".." segment is
// refused before anything is sent) and sending a JSON body whose answer is
// dropped unread.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "client/api_client.h"
#include "error/result.h"
#include "transport/http_message.h"

namespace bm::client {

// The limit for a whole content transfer.
inline constexpr std::chrono::seconds kTransferTimeout{86400};

// GET of the segments' address, without a query part, read strictly as one
// JSON value (a successful answer that is not JSON is a Contract error).
boost::asio::awaitable<Result<nlohmann::json>> get_value(ApiClient& client,
                                                         std::vector<std::string> segments);
// The same with the query pairs added by with_query (so the address always
// has a query part, "?" alone when no pair has a value).
boost::asio::awaitable<Result<nlohmann::json>> get_value(ApiClient& client,
                                                         std::vector<std::string> segments,
                                                         std::vector<QueryPair> query);
// An authenticated request with `body` as JSON to the segments' address,
// without a query part, read leniently (send_with_body_lenient).
boost::asio::awaitable<Result<nlohmann::json>> send_value_lenient(ApiClient& client, Method method,
                                                                  std::vector<std::string> segments,
                                                                  nlohmann::json body);
// An authenticated request without body to the segments' address, without a
// query part; the answer dropped unread (send_no_content).
boost::asio::awaitable<Status> send_nothing(ApiClient& client, Method method,
                                            std::vector<std::string> segments);

// An authenticated request with `body` as its JSON body and no extra header;
// on success the answer is dropped without reading its body.
boost::asio::awaitable<Status> send_json_no_content(ApiClient& client, Method method, Url url,
                                                    nlohmann::json body);

}  // namespace bm::client
