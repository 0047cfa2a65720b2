#pragma once

// The stored versions of a file, restoring an item from the trash, and
// copying a node. Each call is one authenticated REST request; failures of
// the request road are passed back unchanged, an unreadable answer body is a
// Network error and one that does not decode a Contract error with the
// reader's text. The client is borrowed for the call.

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "api/file_version.h"
#include "api/node.h"
#include "api/page.h"
#include "api/transfer.h"
#include "client/api_client.h"
#include "error/result.h"

namespace bm::client {

// GET nodes/{node_id}/versions: the first page only (no cursor, no limit
// sent); a "next_cursor" in it is handed back and nothing more is fetched.
boost::asio::awaitable<Result<api::Page<api::Version>>> versions(ApiClient& client,
                                                                 std::string node_id);

// POST trash/{id}/restore with the body {}; the restored Node.
boost::asio::awaitable<Result<api::Node>> restore_from_trash(ApiClient& client, std::string id);

// POST nodes/{node_id}/copy with {"parent_id"} plus "name" and "on_conflict"
// only when given; the copy made.
boost::asio::awaitable<Result<api::Node>> copy_node(ApiClient& client, std::string node_id,
                                                    std::string parent_id,
                                                    std::optional<std::string> name,
                                                    std::optional<api::OnConflict> on_conflict);

}  // namespace bm::client
