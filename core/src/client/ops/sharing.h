#pragma once

// Sharing a node: shares with users, groups and counterparties, public links,
// and sending a file by e-mail. Every call is authenticated and one REST
// request; each id is exactly one path segment. Answers are the server's JSON
// values, unchanged. Two readings of an answer occur:
//  - strict ("JSON value"): a successful answer that is not one JSON document
//    is a Contract error, an unreadable body a Network error;
//  - lenient ("JSON value or null"): an empty, unreadable or non-JSON body
//    gives null.
// Calls that answer nothing succeed on any successful status without reading
// the body. Handed-in bodies are sent as they are. Failures of the request
// road are passed back unchanged. The client is borrowed for the call.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <string>

#include "client/api_client.h"
#include "error/result.h"

namespace bm::client {

// GET nodes/{node_id}/shares, strict.
boost::asio::awaitable<Result<nlohmann::json>> node_shares(ApiClient& client, std::string node_id);
// POST nodes/{node_id}/shares with {"recipient_id", "role"}, lenient.
boost::asio::awaitable<Result<nlohmann::json>> add_share(ApiClient& client, std::string node_id,
                                                         std::string recipient_id,
                                                         std::string role);
// PATCH shares/{share_id} with {"role"}, lenient.
boost::asio::awaitable<Result<nlohmann::json>> update_share(ApiClient& client, std::string share_id,
                                                            std::string role);
// DELETE shares/{share_id}; nothing read.
boost::asio::awaitable<Status> delete_share(ApiClient& client, std::string share_id);
// POST shares/{share_id}/decline with the body {} (always a JSON body, never
// an empty one); nothing read.
boost::asio::awaitable<Status> decline_share(ApiClient& client, std::string share_id);
// GET shares/outgoing, strict.
boost::asio::awaitable<Result<nlohmann::json>> outgoing_shares(ApiClient& client);
// POST reshare-requests? with the handed-in body, lenient.
boost::asio::awaitable<Result<nlohmann::json>> request_reshare(ApiClient& client,
                                                               nlohmann::json body);
// GET share-policy?, strict.
boost::asio::awaitable<Result<nlohmann::json>> share_policy(ApiClient& client);

// GET nodes/{node_id}/links, strict.
boost::asio::awaitable<Result<nlohmann::json>> node_links(ApiClient& client, std::string node_id);
// POST nodes/{node_id}/links with the handed-in body, lenient.
boost::asio::awaitable<Result<nlohmann::json>> create_link(ApiClient& client, std::string node_id,
                                                           nlohmann::json body);
// PATCH links/{link_id}? with the handed-in body, lenient.
boost::asio::awaitable<Result<nlohmann::json>> update_link(ApiClient& client, std::string link_id,
                                                           nlohmann::json body);
// DELETE links/{link_id}; nothing read.
boost::asio::awaitable<Status> delete_link(ApiClient& client, std::string link_id);
// POST links/{link_id}/email? with the handed-in body, lenient.
boost::asio::awaitable<Result<nlohmann::json>> link_send_email(ApiClient& client,
                                                               std::string link_id,
                                                               nlohmann::json body);
// PUT links/{link_id}/email-code? with the handed-in body, lenient.
boost::asio::awaitable<Result<nlohmann::json>> enable_link_email_code(ApiClient& client,
                                                                      std::string link_id,
                                                                      nlohmann::json body);
// DELETE links/{link_id}/email-code? without body, lenient.
boost::asio::awaitable<Result<nlohmann::json>> disable_link_email_code(ApiClient& client,
                                                                       std::string link_id);
// GET link-policy, strict.
boost::asio::awaitable<Result<nlohmann::json>> link_policy(ApiClient& client);
// GET link-offers?, strict.
boost::asio::awaitable<Result<nlohmann::json>> link_offers(ApiClient& client);
// GET link-approvals/{approval_id}, strict.
boost::asio::awaitable<Result<nlohmann::json>> link_approval(ApiClient& client,
                                                             std::string approval_id);
// POST nodes/{node_id}/send-by-mail? with the handed-in body, lenient.
boost::asio::awaitable<Result<nlohmann::json>> send_by_mail(ApiClient& client, std::string node_id,
                                                            nlohmann::json body);

}  // namespace bm::client
