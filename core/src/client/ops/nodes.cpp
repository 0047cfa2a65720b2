/*
 * Turns node operations into REST requests: path segments become an address, and query pairs, an
 * If-Match header or a JSON body are added before the ApiClient sends it. Paged answers are read
 * through page_into. The two loops, list_children_pages and list_place, report each page to a
 * CursorChain, which gives the next cursor, ends the listing or fails it. list_children is a
 * collector on top of list_children_pages, while list_place has its own loop because it stops at a
 * maximum. Ids arrive as string views that are read after the coroutine starts, so the caller
 * keeps their text alive until the awaited call ends.
 */
#include "client/ops/nodes.h"

#include "client/json_calls.h"
#include "client/ops/cursor_chain.h"

namespace bm::client {

namespace asio = boost::asio;
using api::Node;
using NodePage = api::Page<api::Node>;

namespace {

// Segment lists and query pairs own their strings, so a borrowed view is copied before it goes in.
std::string text(std::string_view s) { return std::string(s); }

// Without a choice the body gets no key at all, which leaves the rule to the server.
void put_on_conflict(nlohmann::json& body, const std::optional<api::OnConflict>& choice) {
  if (choice) api::add_on_conflict(body, *choice);
}

// No etag gives an empty list and so an unconditional request. The test is for presence, not
// content: an etag that is set but empty is still sent as a header.
transport::HeaderList if_match(const std::optional<std::string>& etag) {
  transport::HeaderList headers;
  if (etag) headers.push_back({"If-Match", *etag});
  return headers;
}

// One page at the address of `segments` with `query`, read into `page`; the
// size of its body goes to `body_bytes`.
asio::awaitable<Status> page_into(ApiClient& client, std::vector<std::string> segments,
                                  std::vector<QueryPair> query, NodePage& page,
                                  uint64_t& body_bytes) {
  // `page` and `body_bytes` are references into the caller's frame, so the caller must await this
  // call and keep both alive until it ends.
  auto url = client.url(segments);
  if (!url) co_return std::move(url).error();
  Url address = with_query(std::move(url).value(), query);
  co_return co_await client.get_page(std::move(address), true, page, body_bytes);
}

// One page at the address of `segments` with `query`.
asio::awaitable<Result<NodePage>> page_at(ApiClient& client, std::vector<std::string> segments,
                                          std::vector<QueryPair> query) {
  // The byte count is needed only by the cursor guard of a listing loop. A single page has no
  // chain to guard, so the count is dropped here.
  NodePage page;
  uint64_t bytes = 0;
  auto read = co_await page_into(client, std::move(segments), std::move(query), page, bytes);
  if (!read) co_return std::move(read).error();
  co_return page;
}

// Appends a page's items, moving them.
void append(std::vector<Node>& all, std::vector<Node>& items) {
  // The first page hands over its whole storage, which saves moving nodes one by one. Later pages
  // are moved item by item, and `items` then still has its old size but holds moved-from nodes, so
  // its size must be taken before this call.
  if (all.empty()) {
    all = std::move(items);
    return;
  }
  all.insert(all.end(), std::make_move_iterator(items.begin()),
             std::make_move_iterator(items.end()));
}

}  // namespace

asio::awaitable<Result<Node>> node(ApiClient& client, std::string_view id) {
  std::vector<std::string> segments{"nodes", text(id)};
  auto url = client.url(segments);
  if (!url) co_return std::move(url).error();
  co_return co_await client.get_json<Node>(std::move(url).value(), true);
}

// `id` is read again for each page, so its text must stay valid for the whole listing, not just
// for the first request.
asio::awaitable<Status> list_children_pages(ApiClient& client, std::string_view id,
                                            ChildrenPageFn on_page, ListingLimits limits) {
  // One chain serves the whole loop, because it has to remember earlier cursors and add up totals
  // across pages.
  CursorChain chain(limits);
  std::optional<std::string> cursor;
  // Every page is read into this one, whose list keeps its room.
  NodePage page;
  while (true) {
    // Built anew on each turn, since page_into takes the segments and the query by value and they
    // are moved into it.
    std::vector<std::string> segments{"nodes", text(id), "children"};
    std::vector<QueryPair> query{{"cursor", cursor}};
    uint64_t bytes = 0;
    auto read = co_await page_into(client, std::move(segments), std::move(query), page, bytes);
    if (!read) co_return std::move(read).error();
    // Asked before the page is handed over, for two reasons: the callback may empty the list,
    // which would falsify the entry count, and a page that breaks the limits must not reach the
    // caller. If page 1 gives cursor "a" and page 2 gives "a" again, the listing fails here with
    // only page 1 handed over.
    auto next = chain.advance(std::move(page.next_cursor), page.items.size(), bytes);
    if (!next) co_return std::move(next).error();
    // Runs inside the loop, so the next request starts only after the callback returns, and a slow
    // callback delays the listing.
    on_page(page.items, bytes);
    // The result has two layers: the outer one, tested above, is failure, and the inner one is the
    // cursor. An unset cursor is the normal end, and the last page has already been handed over by
    // then.
    if (!next.value()) co_return Status{};
    cursor = std::move(next).value();
  }
}

asio::awaitable<Result<std::vector<Node>>> list_children(ApiClient& client, std::string_view id,
                                                         ListingLimits limits) {
  std::vector<Node> all;
  // Holds a reference to `all`, which stays valid because this coroutine waits for the listing to
  // finish before it returns.
  ChildrenPageFn add_page = [&all](std::vector<Node>& items, uint64_t) { append(all, items); };
  auto listed = co_await list_children_pages(client, id, std::move(add_page), limits);
  // Pages gathered before the failure are dropped with `all`, so the caller never mistakes part of
  // a folder for the whole.
  if (!listed) co_return std::move(listed).error();
  co_return all;
}

asio::awaitable<Result<Node>> create_folder(ApiClient& client, const NewFolder& folder) {
  std::vector<std::string> segments{"nodes"};
  auto url = client.url(segments);
  if (!url) co_return std::move(url).error();
  nlohmann::json body = nlohmann::json::object();
  // The parent and the name are sent even when empty, unlike in update_node, where an unset field
  // is left out.
  body["parent_id"] = folder.parent_id;
  body["name"] = folder.name;
  put_on_conflict(body, folder.on_conflict);
  transport::HeaderList headers;
  co_return co_await client.send_with_body<Node>(Method::Post, std::move(url).value(),
                                                 std::move(headers), body, true);
}

asio::awaitable<Result<Node>> update_node(ApiClient& client, std::string_view id,
                                          const NodePatch& patch,
                                          const std::optional<std::string>& etag) {
  std::vector<std::string> segments{"nodes", text(id)};
  auto url = client.url(segments);
  if (!url) co_return std::move(url).error();
  // Starts empty so that only set fields get a key. A move with parent_id "p2" and nothing else
  // sends {"parent_id":"p2"}, with no word about the name. A patch with nothing set still sends
  // {}.
  nlohmann::json body = nlohmann::json::object();
  if (patch.name) body["name"] = *patch.name;
  if (patch.parent_id) body["parent_id"] = *patch.parent_id;
  put_on_conflict(body, patch.on_conflict);
  // The etag goes in a header, not in the body, so the server can compare it before it applies the
  // patch.
  co_return co_await client.send_with_body<Node>(Method::Patch, std::move(url).value(),
                                                 if_match(etag), body, true);
}

asio::awaitable<Status> delete_node(ApiClient& client, std::string_view id,
                                    const std::optional<std::string>& etag) {
  std::vector<std::string> segments{"nodes", text(id)};
  auto url = client.url(segments);
  if (!url) co_return std::move(url).error();
  co_return co_await client.send_no_content(Method::Delete, std::move(url).value(), if_match(etag));
}

asio::awaitable<Result<Node>> create_shortcut(ApiClient& client, std::string_view id,
                                              const FolderTarget& target) {
  std::vector<std::string> segments{"nodes", text(id), "shortcuts"};
  auto url = client.url(segments);
  if (!url) co_return std::move(url).error();
  // The body is put together by post_to_folder; name and rule are passed on as optionals, so an
  // unset one stays distinct from an empty text.
  co_return co_await client.post_to_folder(std::move(url).value(), target.parent_id, target.name,
                                           target.on_conflict);
}

asio::awaitable<Result<Node>> restore_version(ApiClient& client, std::string_view id,
                                              std::string_view version_id,
                                              const std::optional<std::string>& etag) {
  std::vector<std::string> segments{"nodes", text(id), "versions", text(version_id), "restore"};
  auto url = client.url(segments);
  if (!url) co_return std::move(url).error();
  nlohmann::json body = nlohmann::json::object();
  co_return co_await client.send_with_body<Node>(Method::Post, std::move(url).value(),
                                                 if_match(etag), body, true);
}

asio::awaitable<Result<NodePage>> trash(ApiClient& client,
                                        const std::optional<std::string>& cursor) {
  std::vector<std::string> segments{"trash"};
  // Without a cursor this asks for the first page. The caller continues by passing back the cursor
  // from the returned page, as there is no loop or cursor guard here.
  std::vector<QueryPair> query{{"cursor", cursor}};
  co_return co_await page_at(client, std::move(segments), std::move(query));
}

asio::awaitable<Result<nlohmann::json>> empty_trash(ApiClient& client) {
  std::vector<std::string> segments{"trash"};
  auto url = client.url(segments);
  if (!url) co_return std::move(url).error();
  // Sent directly rather than through send_no_content, because the body of the answer is wanted
  // here. The lenient reader then keeps a successful delete from failing over an answer that is
  // empty or not JSON.
  ApiRequest request;
  request.method = Method::Delete;
  request.url = std::move(url).value();
  auto answer = co_await client.send(std::move(request));
  if (!answer) co_return std::move(answer).error();
  co_return co_await read_json_lenient(std::move(answer).value());
}

asio::awaitable<Status> delete_forever(ApiClient& client, std::string_view id) {
  std::vector<std::string> segments{"trash", text(id)};
  auto url = client.url(segments);
  if (!url) co_return std::move(url).error();
  transport::HeaderList headers;
  co_return co_await client.send_no_content(Method::Delete, std::move(url).value(),
                                            std::move(headers));
}

asio::awaitable<Status> set_favorite(ApiClient& client, std::string_view id, bool on) {
  std::vector<std::string> segments{"nodes", text(id), "favorite"};
  auto url = client.url(segments);
  if (!url) co_return std::move(url).error();
  transport::HeaderList headers;
  // The wanted state is carried by the method alone, so no body is sent.
  co_return co_await client.send_no_content(on ? Method::Put : Method::Delete,
                                            std::move(url).value(), std::move(headers));
}

asio::awaitable<Result<nlohmann::json>> places(ApiClient& client) {
  std::vector<std::string> segments{"places"};
  auto url = client.url(segments);
  if (!url) co_return std::move(url).error();
  co_return co_await client.get_json<nlohmann::json>(std::move(url).value(), true);
}

asio::awaitable<Result<std::vector<Node>>> list_place(ApiClient& client, std::string_view path,
                                                      size_t max) {
  std::vector<Node> all;
  CursorChain chain;
  std::optional<std::string> cursor;
  while (true) {
    // Worked out again on each turn because page_into consumes the segments. A refused path fails
    // on the first turn, before a request goes out.
    auto segments = place_path_segments(path);
    if (!segments) co_return std::move(segments).error();
    // The page size does not shrink with `max`: for a maximum of 10 the server is still asked for
    // 500, and the surplus is cut below.
    std::vector<QueryPair> query{{"cursor", cursor}, {"limit", std::to_string(kPlacePageLimit)}};
    uint64_t bytes = 0;
    NodePage page;
    auto read =
        co_await page_into(client, std::move(segments).value(), std::move(query), page, bytes);
    if (!read) co_return std::move(read).error();
    std::vector<Node>& items = page.items;
    // Taken before the cut and before append moves the items away, so the chain counts what the
    // server sent rather than what was kept.
    const size_t entries = items.size();
    // The subtraction cannot wrap: a turn that reaches `max` returns below, so `all` is never
    // larger than `max` here. With max 700 and full pages, the first leaves room for 200, and the
    // second is cut from 500 to 200.
    if (items.size() > max - all.size()) items.resize(max - all.size());
    append(all, items);
    // Checked before the chain is asked, so once enough items are held, a repeated cursor or a
    // passed limit on this last page no longer fails the call. With max 0 the first page is cut to
    // nothing and the empty list returns here.
    if (all.size() >= max) co_return all;
    auto next = chain.advance(std::move(page.next_cursor), entries, bytes);
    if (!next) co_return std::move(next).error();
    // The chain ended early, so the result holds fewer than `max` items.
    if (!next.value()) co_return all;
    cursor = std::move(next).value();
  }
}

asio::awaitable<Result<NodePage>> search(ApiClient& client, std::string_view q,
                                         const std::optional<std::string>& storage_id,
                                         const std::optional<std::string>& cursor) {
  std::vector<std::string> segments{"search"};
  // An unset storage or cursor stays an unset optional here, so it is told apart from an empty
  // text when the address is built.
  std::vector<QueryPair> query{{"q", text(q)}, {"storage_id", storage_id}, {"cursor", cursor}};
  co_return co_await page_at(client, std::move(segments), std::move(query));
}

asio::awaitable<Result<nlohmann::json>> node_views(ApiClient& client, std::string_view id) {
  std::vector<std::string> segments{"nodes", text(id), "views"};
  auto url = client.url(segments);
  if (!url) co_return std::move(url).error();
  co_return co_await client.get_json<nlohmann::json>(std::move(url).value(), true);
}

asio::awaitable<Result<nlohmann::json>> node_events(ApiClient& client, std::string_view id,
                                                    const std::optional<std::string>& cursor) {
  std::vector<std::string> segments{"nodes", text(id), "events"};
  std::vector<QueryPair> query{{"cursor", cursor}, {"limit", std::to_string(kNodeEventsLimit)}};
  std::optional<nlohmann::json> body;
  // request_json takes the segments and builds the address itself, which is why there is no
  // client.url step here, unlike in node_views.
  co_return co_await client.request_json(Method::Get, std::move(segments), std::move(query),
                                         std::move(body));
}

asio::awaitable<Result<nlohmann::json>> access_summary(ApiClient& client, std::string_view id) {
  std::vector<std::string> segments{"nodes", text(id), "access-summary"};
  std::vector<QueryPair> query;
  // Left unset so that the GET carries no body; an empty object would be sent as one.
  std::optional<nlohmann::json> body;
  co_return co_await client.request_json(Method::Get, std::move(segments), std::move(query),
                                         std::move(body));
}

}  // namespace bm::client
