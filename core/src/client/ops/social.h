#pragma once

// Comments, tags, notification subscriptions, notifications and online office
// sessions of nodes. Every call is authenticated, sends no extra header and
// no query unless said, and is one REST request; texts and lists go out
// exactly as given (nothing is trimmed or checked here). Answers are the
// server's JSON values, read strictly (a successful answer that is not one
// JSON document is a Contract error) unless said otherwise. Failures of the
// request road are passed back unchanged. The client is borrowed for the
// call.

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "api/office_session.h"
#include "client/api_client.h"
#include "error/result.h"

namespace bm::client {

// GET tags.
boost::asio::awaitable<Result<nlohmann::json>> tags(ApiClient& client);
// POST tags with {"name"} and "color" only when a colour is given (the empty
// text included).
boost::asio::awaitable<Result<nlohmann::json>> create_tag(ApiClient& client, std::string name,
                                                          std::optional<std::string> color);
// GET tags/{tag_id}/nodes, with "cursor" when given; without one the address
// has no query part at all.
boost::asio::awaitable<Result<nlohmann::json>> tag_nodes(ApiClient& client, std::string tag_id,
                                                         std::optional<std::string> cursor);
// GET nodes/{node_id}/tags.
boost::asio::awaitable<Result<nlohmann::json>> node_tags(ApiClient& client, std::string node_id);
// PUT nodes/{node_id}/tags with {"tag_ids": [...]} (an empty list as []).
boost::asio::awaitable<Result<nlohmann::json>> set_node_tags(ApiClient& client, std::string node_id,
                                                             std::vector<std::string> tag_ids);
// GET nodes/{node_id}/subscription.
boost::asio::awaitable<Result<nlohmann::json>> subscription(ApiClient& client, std::string node_id);
// PUT nodes/{node_id}/subscription with {"channels", "events"}, both always.
boost::asio::awaitable<Result<nlohmann::json>> set_subscription(ApiClient& client,
                                                                std::string node_id,
                                                                std::vector<std::string> events,
                                                                std::vector<std::string> channels);
// GET nodes/{node_id}/comments, with "cursor" when given; without one the
// address has no query part at all.
boost::asio::awaitable<Result<nlohmann::json>> comments(ApiClient& client, std::string node_id,
                                                        std::optional<std::string> cursor);
// POST nodes/{node_id}/comments with {"text"}.
boost::asio::awaitable<Result<nlohmann::json>> add_comment(ApiClient& client, std::string node_id,
                                                           std::string text);
// PATCH comments/{comment_id} with {"text"}.
boost::asio::awaitable<Result<nlohmann::json>> edit_comment(ApiClient& client,
                                                            std::string comment_id,
                                                            std::string text);
// DELETE comments/{comment_id}; the answer is not read.
boost::asio::awaitable<Status> delete_comment(ApiClient& client, std::string comment_id);
// GET notifications.
boost::asio::awaitable<Result<nlohmann::json>> notifications(ApiClient& client);
// POST notifications/read with {"all": true} when `all` is set (the ids are
// then not sent), else {"ids": [...]} (an empty list as []). The answer is
// read leniently: empty, unreadable or non-JSON gives null.
boost::asio::awaitable<Result<nlohmann::json>> mark_notifications_read(ApiClient& client,
                                                                       std::vector<std::string> ids,
                                                                       bool all);
// POST nodes/{node_id}/office-session with {"mode"}; the answer read strictly
// as an OfficeSession (both texts kept exactly as the server wrote them).
boost::asio::awaitable<Result<api::OfficeSession>> office_session(ApiClient& client,
                                                                  std::string node_id,
                                                                  std::string mode);

}  // namespace bm::client
