#pragma once

// The organisation's directory, from which the sharing screens pick
// recipients, and the shares of a node with directory (LDAP) groups. Every
// call is an authenticated GET unless said otherwise, sends no body and no
// extra header, and answers the server's JSON value unchanged; a successful
// GET answer that is not JSON is a Contract error. Query pairs go out in the
// order given below; an optional one is left out when absent and sent with an
// empty value when it is the empty text. Page sizes are fixed. The client is
// borrowed for the call.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "client/api_client.h"
#include "error/result.h"

namespace bm::client {

// GET directory?q=..&kind=.., each only when given.
boost::asio::awaitable<Result<nlohmann::json>> directory_search(ApiClient& client,
                                                                std::optional<std::string> q,
                                                                std::optional<std::string> kind);
// GET directory/departments.
boost::asio::awaitable<Result<nlohmann::json>> directory_departments(ApiClient& client);
// GET directory/members?path=..[&cursor=..]&limit=50.
boost::asio::awaitable<Result<nlohmann::json>> directory_members(ApiClient& client,
                                                                 std::string path,
                                                                 std::optional<std::string> cursor);
// GET counterparties?q=..&limit=50&offset=N ("q" sent also when empty).
boost::asio::awaitable<Result<nlohmann::json>> counterparties(ApiClient& client, std::string q,
                                                              uint64_t offset);
// GET counterparties/{group_id}/representatives?.
boost::asio::awaitable<Result<nlohmann::json>> counterparty_representatives(ApiClient& client,
                                                                            std::string group_id);
// GET ldap-groups?q=..&limit=30 ("q" sent also when empty).
boost::asio::awaitable<Result<nlohmann::json>> ldap_groups(ApiClient& client, std::string q);
// GET ldap-groups/members?id=.. (the group id as a query value).
boost::asio::awaitable<Result<nlohmann::json>> ldap_group_members(ApiClient& client,
                                                                  std::string group_id);
// GET nodes/{node_id}/ldap-shares?.
boost::asio::awaitable<Result<nlohmann::json>> node_ldap_shares(ApiClient& client,
                                                                std::string node_id);
// POST ldap-shares/{share_id}/sync? without body; the answer read leniently
// (empty, unreadable or non-JSON gives null).
boost::asio::awaitable<Result<nlohmann::json>> sync_ldap_share(ApiClient& client,
                                                               std::string share_id);
// DELETE ldap-shares/{share_id}; the answer is not read.
boost::asio::awaitable<Status> delete_ldap_share(ApiClient& client, std::string share_id);

}  // namespace bm::client
