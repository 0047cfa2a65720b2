#pragma once

// The calls on the nodes (files and folders) of one storage: reading a node,
// listing a folder to its end, creating, renaming and moving, deleting with an
// optional precondition, shortcuts, restoring a version, the trash,
// favourites, places, search and three read-only views of a node.
//
// Every call is authenticated and goes through ApiClient::send; failures are
// its errors, passed back unchanged, or a Contract error when a successful
// answer is not the record expected. Identifiers are borrowed, each sent as
// exactly one percent-encoded path segment ("." and ".." are refused before
// anything is sent). An expected etag, when given, travels unchanged as
// If-Match. The calls keep nothing and may run at the same time.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/node.h"
#include "api/page.h"
#include "api/transfer.h"
#include "client/api_client.h"
#include "client/ops/cursor_chain.h"

namespace bm::client {

// The body of create_folder.
struct NewFolder {
  std::string parent_id;
  std::string name;
  std::optional<api::OnConflict> on_conflict;
};

// The body of update_node: a rename sets `name`, a move `parent_id`; unset
// fields get no key.
struct NodePatch {
  std::optional<std::string> name;
  std::optional<std::string> parent_id;
  std::optional<api::OnConflict> on_conflict;
};

// Where a shortcut goes: the receiving folder, an optional name and rule.
struct FolderTarget {
  std::string parent_id;
  std::optional<std::string> name;
  std::optional<api::OnConflict> on_conflict;
};

// The most items of a place that list_place asks for in one page.
inline constexpr uint32_t kPlacePageLimit = 500;
// The events of a node that node_events asks for.
inline constexpr uint32_t kNodeEventsLimit = 100;

// GET nodes/{id}.
boost::asio::awaitable<Result<api::Node>> node(ApiClient& client, std::string_view id);

// GET nodes/{id}/children, page after page ("cursor" from the second page
// on, exactly as the server gave it), until a page has no or an empty
// "next_cursor"; the items of all pages in the server's order. A failing
// page fails the whole listing. A cursor handed out twice, or a chain that
// passes `limits` (pages, entries, bytes of the page bodies), is a Contract
// error instead of an endless listing.
boost::asio::awaitable<Result<std::vector<api::Node>>> list_children(ApiClient& client,
                                                                     std::string_view id,
                                                                     ListingLimits limits = {});

// What list_children_pages hands each page to: the page's items in the
// server's order, which it may change or take (the next page is read into the
// same list), and the size of the page's body.
using ChildrenPageFn = std::function<void(std::vector<api::Node>& items, uint64_t body_bytes)>;

// The listing of list_children, the same requests and failures, handed over
// page by page as each is read instead of gathered: for a caller that makes
// something of every page and need not hold the whole folder. A page is
// handed over once it is read and passes the cursor guard; after a failure
// the pages before it have been handed over.
boost::asio::awaitable<Status> list_children_pages(ApiClient& client, std::string_view id,
                                                   ChildrenPageFn on_page,
                                                   ListingLimits limits = {});

// POST nodes with {"parent_id", "name", "on_conflict" when given}.
boost::asio::awaitable<Result<api::Node>> create_folder(ApiClient& client, const NewFolder& folder);

// PATCH nodes/{id} with the patch's set fields.
boost::asio::awaitable<Result<api::Node>> update_node(ApiClient& client, std::string_view id,
                                                      const NodePatch& patch,
                                                      const std::optional<std::string>& etag);

// DELETE nodes/{id}; the answer's body is not read.
boost::asio::awaitable<Status> delete_node(ApiClient& client, std::string_view id,
                                           const std::optional<std::string>& etag);

// POST nodes/{id}/shortcuts: a shortcut to node `id` in the target folder.
boost::asio::awaitable<Result<api::Node>> create_shortcut(ApiClient& client, std::string_view id,
                                                          const FolderTarget& target);

// POST nodes/{id}/versions/{version_id}/restore with the body {}.
boost::asio::awaitable<Result<api::Node>> restore_version(ApiClient& client, std::string_view id,
                                                          std::string_view version_id,
                                                          const std::optional<std::string>& etag);

// GET trash, one page.
boost::asio::awaitable<Result<api::Page<api::Node>>> trash(
    ApiClient& client, const std::optional<std::string>& cursor);

// DELETE trash; the answer as one JSON value, null when it holds none.
boost::asio::awaitable<Result<nlohmann::json>> empty_trash(ApiClient& client);

// DELETE trash/{id}; the answer's body is not read.
boost::asio::awaitable<Status> delete_forever(ApiClient& client, std::string_view id);

// PUT nodes/{id}/favorite when `on`, DELETE on the same path when not.
boost::asio::awaitable<Status> set_favorite(ApiClient& client, std::string_view id, bool on);

// GET places, passed through unread.
boost::asio::awaitable<Result<nlohmann::json>> places(ApiClient& client);

// All items of a place, at most `max`: GET on the segments of the place's API
// path (place_path_segments; a path outside the client API fails before any
// request) with "cursor" while one is held and "limit" 500, until `max` items
// are held or the chain ends. At least one page is asked for, also for max 0.
// The same cursor guard as list_children.
boost::asio::awaitable<Result<std::vector<api::Node>>> list_place(ApiClient& client,
                                                                  std::string_view path,
                                                                  size_t max);

// GET search?q=...&storage_id=...&cursor=..., one page; "q" is always sent.
boost::asio::awaitable<Result<api::Page<api::Node>>> search(
    ApiClient& client, std::string_view q, const std::optional<std::string>& storage_id,
    const std::optional<std::string>& cursor);

// GET nodes/{id}/views, passed through unread.
boost::asio::awaitable<Result<nlohmann::json>> node_views(ApiClient& client, std::string_view id);

// GET nodes/{id}/events?cursor=...&limit=100, passed through unread.
boost::asio::awaitable<Result<nlohmann::json>> node_events(
    ApiClient& client, std::string_view id, const std::optional<std::string>& cursor);

// GET nodes/{id}/access-summary, passed through unread.
boost::asio::awaitable<Result<nlohmann::json>> access_summary(ApiClient& client,
                                                              std::string_view id);

}  // namespace bm::client
