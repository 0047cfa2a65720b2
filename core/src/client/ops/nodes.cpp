#include "client/ops/nodes.h"

#include "client/ops/call.h"
#include "client/ops/cursor_chain.h"
#include "json/enum.h"

namespace bm::client {

namespace asio = boost::asio;
using api::Node;
using NodePage = api::Page<api::Node>;

namespace {

std::string text(std::string_view s) { return std::string(s); }

void put_on_conflict(nlohmann::json& body, const std::optional<api::OnConflict>& choice) {
  if (choice) api::add_on_conflict(body, *choice);
}

// One page of a folder or a place, then the guard's verdict on its cursor.
asio::awaitable<Result<NodePage>> page_at(ApiClient& client, Result<Url> url,
                                          std::vector<QueryPair> query) {
  if (!url) co_return std::move(url).error();
  Result<Url> address = with_query(std::move(url).value(), query);
  co_return co_await get_record<NodePage>(client, std::move(address));
}

}  // namespace

asio::awaitable<Result<Node>> node(ApiClient& client, std::string_view id) {
  auto url = client.url({"nodes", text(id)});
  co_return co_await get_record<Node>(client, std::move(url));
}

asio::awaitable<Result<std::vector<Node>>> list_children(ApiClient& client, std::string_view id) {
  std::vector<Node> all;
  CursorChain chain;
  std::optional<std::string> cursor;
  while (true) {
    std::vector<QueryPair> query{{"cursor", cursor}};
    auto url = client.url({"nodes", text(id), "children"});
    auto page = co_await page_at(client, std::move(url), std::move(query));
    if (!page) co_return std::move(page).error();
    NodePage& got = page.value();
    if (all.empty()) {
      all = std::move(got.items);
    } else {
      all.insert(all.end(), std::make_move_iterator(got.items.begin()),
                 std::make_move_iterator(got.items.end()));
    }
    auto next = chain.advance(std::move(got.next_cursor));
    if (!next) co_return std::move(next).error();
    if (!next.value()) co_return all;
    cursor = std::move(next).value();
  }
}

asio::awaitable<Result<Node>> create_folder(ApiClient& client, const NewFolder& folder) {
  nlohmann::json body = nlohmann::json::object();
  body["parent_id"] = folder.parent_id;
  body["name"] = folder.name;
  put_on_conflict(body, folder.on_conflict);
  auto url = client.url({"nodes"});
  transport::HeaderList headers;
  co_return co_await send_record<Node>(client, Method::Post, std::move(url), std::move(headers),
                                       std::move(body));
}

asio::awaitable<Result<Node>> update_node(ApiClient& client, std::string_view id,
                                          const NodePatch& patch,
                                          const std::optional<std::string>& etag) {
  nlohmann::json body = nlohmann::json::object();
  if (patch.name) body["name"] = *patch.name;
  if (patch.parent_id) body["parent_id"] = *patch.parent_id;
  put_on_conflict(body, patch.on_conflict);
  auto url = client.url({"nodes", text(id)});
  co_return co_await send_record<Node>(client, Method::Patch, std::move(url), if_match(etag),
                                       std::move(body));
}

asio::awaitable<Status> delete_node(ApiClient& client, std::string_view id,
                                    const std::optional<std::string>& etag) {
  auto url = client.url({"nodes", text(id)});
  co_return co_await send_no_content(client, Method::Delete, std::move(url), if_match(etag));
}

asio::awaitable<Result<Node>> create_shortcut(ApiClient& client, std::string_view id,
                                              const FolderTarget& target) {
  nlohmann::json body = nlohmann::json::object();
  body["parent_id"] = target.parent_id;
  if (target.name) body["name"] = *target.name;
  put_on_conflict(body, target.on_conflict);
  auto url = client.url({"nodes", text(id), "shortcuts"});
  transport::HeaderList headers;
  co_return co_await send_record<Node>(client, Method::Post, std::move(url), std::move(headers),
                                       std::move(body));
}

asio::awaitable<Result<Node>> restore_version(ApiClient& client, std::string_view id,
                                              std::string_view version_id,
                                              const std::optional<std::string>& etag) {
  auto url = client.url({"nodes", text(id), "versions", text(version_id), "restore"});
  nlohmann::json body = nlohmann::json::object();
  co_return co_await send_record<Node>(client, Method::Post, std::move(url), if_match(etag),
                                       std::move(body));
}

asio::awaitable<Result<NodePage>> trash(ApiClient& client,
                                        const std::optional<std::string>& cursor) {
  std::vector<QueryPair> query{{"cursor", cursor}};
  auto url = client.url({"trash"});
  co_return co_await page_at(client, std::move(url), std::move(query));
}

asio::awaitable<Result<nlohmann::json>> empty_trash(ApiClient& client) {
  auto url = client.url({"trash"});
  co_return co_await send_lenient(client, Method::Delete, std::move(url));
}

asio::awaitable<Status> delete_forever(ApiClient& client, std::string_view id) {
  auto url = client.url({"trash", text(id)});
  co_return co_await send_no_content(client, Method::Delete, std::move(url));
}

asio::awaitable<Status> set_favorite(ApiClient& client, std::string_view id, bool on) {
  auto url = client.url({"nodes", text(id), "favorite"});
  co_return co_await send_no_content(client, on ? Method::Put : Method::Delete, std::move(url));
}

asio::awaitable<Result<nlohmann::json>> places(ApiClient& client) {
  auto url = client.url({"places"});
  co_return co_await get_record<nlohmann::json>(client, std::move(url));
}

asio::awaitable<Result<std::vector<Node>>> list_place(ApiClient& client, std::string_view path,
                                                      size_t max) {
  std::vector<Node> all;
  CursorChain chain;
  std::optional<std::string> cursor;
  while (true) {
    auto segments = place_path_segments(path);
    if (!segments) co_return std::move(segments).error();
    std::vector<QueryPair> query{{"cursor", cursor},
                                 {"limit", std::to_string(kPlacePageLimit)}};
    auto url = client.url(segments.value());
    auto page = co_await page_at(client, std::move(url), std::move(query));
    if (!page) co_return std::move(page).error();
    NodePage& got = page.value();
    for (auto& item : got.items) {
      if (all.size() >= max) break;
      all.push_back(std::move(item));
    }
    if (all.size() >= max) co_return all;
    auto next = chain.advance(std::move(got.next_cursor));
    if (!next) co_return std::move(next).error();
    if (!next.value()) co_return all;
    cursor = std::move(next).value();
  }
}

asio::awaitable<Result<NodePage>> search(ApiClient& client, std::string_view q,
                                         const std::optional<std::string>& storage_id,
                                         const std::optional<std::string>& cursor) {
  std::vector<QueryPair> query{{"q", text(q)}, {"storage_id", storage_id}, {"cursor", cursor}};
  auto url = client.url({"search"});
  co_return co_await page_at(client, std::move(url), std::move(query));
}

asio::awaitable<Result<nlohmann::json>> node_views(ApiClient& client, std::string_view id) {
  auto url = client.url({"nodes", text(id), "views"});
  co_return co_await get_record<nlohmann::json>(client, std::move(url));
}

asio::awaitable<Result<nlohmann::json>> node_events(ApiClient& client, std::string_view id,
                                                    const std::optional<std::string>& cursor) {
  auto url = client.url({"nodes", text(id), "events"});
  if (!url) co_return std::move(url).error();
  std::vector<QueryPair> query{{"cursor", cursor}, {"limit", std::to_string(kNodeEventsLimit)}};
  Result<Url> address = with_query(std::move(url).value(), query);
  co_return co_await get_record<nlohmann::json>(client, std::move(address));
}

asio::awaitable<Result<nlohmann::json>> access_summary(ApiClient& client, std::string_view id) {
  auto url = client.url({"nodes", text(id), "access-summary"});
  if (!url) co_return std::move(url).error();
  Result<Url> address = with_query(std::move(url).value(), {});
  co_return co_await get_record<nlohmann::json>(client, std::move(address));
}

}  // namespace bm::client
