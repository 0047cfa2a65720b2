/*
 * Builds the requests for tags, subscriptions, comments, notifications and office sessions from
 * path segments and small JSON bodies. Reads go through get_value, two of them with a cursor;
 * changes that give back a value go through send_strict, except for marking notifications as read,
 * which is lenient, and deleting a comment gives back a status alone. The paging position is not
 * remembered here: the caller passes the cursor in each time. Arguments other than the client are
 * taken by value, so the suspended coroutine owns them.
 */
#include "client/ops/social.h"

#include "client/json_calls.h"
#include "client/ops/answers.h"

namespace bm::client {

namespace asio = boost::asio;

namespace {

// An authenticated request with a JSON body, the answer read strictly as T.
template <class T>
asio::awaitable<Result<T>> send_strict(ApiClient& client, Method method,
                                       std::vector<std::string> segments, nlohmann::json body) {
  // An address that cannot be built ends the call here, before any request is made.
  auto address = client.url(segments);
  if (!address) co_return std::move(address).error();
  transport::HeaderList no_headers;
  // T decides what counts as a good answer: with nlohmann::json it is a JSON value of whatever
  // shape, with api::OfficeSession it must also read as that type.
  co_return co_await client.send_with_body<T>(method, std::move(address).value(),
                                              std::move(no_headers), body, true);
}

// A GET with the one query pair "cursor" when a cursor is given, and no query
// part at all when none is.
asio::awaitable<Result<nlohmann::json>> get_cursor_page(ApiClient& client,
                                                        std::vector<std::string> segments,
                                                        std::optional<std::string> cursor) {
  // Tests whether a cursor is present, not whether it has text: an empty but given cursor still
  // takes the path with a query. Each path moves segments once, and only one of them runs.
  if (!cursor) co_return co_await get_value(client, std::move(segments));
  std::vector<QueryPair> query{{"cursor", std::move(cursor)}};
  co_return co_await get_value(client, std::move(segments), std::move(query));
}

// Starts from array() so that an empty list gives []; a default-made json value would stay null
// when nothing is pushed. The list is taken by value because its texts are moved out.
nlohmann::json text_array(std::vector<std::string> texts) {
  nlohmann::json out = nlohmann::json::array();
  for (auto& t : texts) out.push_back(std::move(t));
  return out;
}

}  // namespace

asio::awaitable<Result<nlohmann::json>> tags(ApiClient& client) {
  std::vector<std::string> segments{"tags"};
  co_return co_await get_value(client, std::move(segments));
}

asio::awaitable<Result<nlohmann::json>> create_tag(ApiClient& client, std::string name,
                                                   std::optional<std::string> color) {
  std::vector<std::string> segments{"tags"};
  nlohmann::json body = nlohmann::json::object();
  body["name"] = std::move(name);
  // Without a color the key is left out instead of being sent as null: the name "a" alone gives
  // {"name":"a"}.
  if (color) body["color"] = std::move(*color);
  co_return co_await send_strict<nlohmann::json>(client, Method::Post, std::move(segments),
                                                 std::move(body));
}

asio::awaitable<Result<nlohmann::json>> tag_nodes(ApiClient& client, std::string tag_id,
                                                  std::optional<std::string> cursor) {
  std::vector<std::string> segments{"tags", std::move(tag_id), "nodes"};
  // For the first page the caller passes no cursor, and the request then has no query part.
  co_return co_await get_cursor_page(client, std::move(segments), std::move(cursor));
}

asio::awaitable<Result<nlohmann::json>> node_tags(ApiClient& client, std::string node_id) {
  std::vector<std::string> segments{"nodes", std::move(node_id), "tags"};
  co_return co_await get_value(client, std::move(segments));
}

asio::awaitable<Result<nlohmann::json>> set_node_tags(ApiClient& client, std::string node_id,
                                                      std::vector<std::string> tag_ids) {
  std::vector<std::string> segments{"nodes", std::move(node_id), "tags"};
  nlohmann::json body = nlohmann::json::object();
  // An empty list is still sent, as {"tag_ids":[]}, so a request without tags differs from one
  // lacking the key.
  body["tag_ids"] = text_array(std::move(tag_ids));
  co_return co_await send_strict<nlohmann::json>(client, Method::Put, std::move(segments),
                                                 std::move(body));
}

asio::awaitable<Result<nlohmann::json>> subscription(ApiClient& client, std::string node_id) {
  std::vector<std::string> segments{"nodes", std::move(node_id), "subscription"};
  co_return co_await get_value(client, std::move(segments));
}

asio::awaitable<Result<nlohmann::json>> set_subscription(ApiClient& client, std::string node_id,
                                                         std::vector<std::string> events,
                                                         std::vector<std::string> channels) {
  std::vector<std::string> segments{"nodes", std::move(node_id), "subscription"};
  nlohmann::json body = nlohmann::json::object();
  // Both keys are always written. With one event "x" and no channels the body is
  // {"events":["x"],"channels":[]}.
  body["events"] = text_array(std::move(events));
  body["channels"] = text_array(std::move(channels));
  co_return co_await send_strict<nlohmann::json>(client, Method::Put, std::move(segments),
                                                 std::move(body));
}

asio::awaitable<Result<nlohmann::json>> comments(ApiClient& client, std::string node_id,
                                                 std::optional<std::string> cursor) {
  std::vector<std::string> segments{"nodes", std::move(node_id), "comments"};
  // Pages in the same way as tag_nodes, through the shared cursor helper.
  co_return co_await get_cursor_page(client, std::move(segments), std::move(cursor));
}

asio::awaitable<Result<nlohmann::json>> add_comment(ApiClient& client, std::string node_id,
                                                    std::string text) {
  std::vector<std::string> segments{"nodes", std::move(node_id), "comments"};
  nlohmann::json body = nlohmann::json::object();
  body["text"] = std::move(text);
  // Strict, so a successful status with an empty body is an error here, although the server may
  // already have stored the comment.
  co_return co_await send_strict<nlohmann::json>(client, Method::Post, std::move(segments),
                                                 std::move(body));
}

asio::awaitable<Result<nlohmann::json>> edit_comment(ApiClient& client, std::string comment_id,
                                                     std::string text) {
  // An existing comment is addressed by its own id alone; the node id is needed only for listing
  // and adding.
  std::vector<std::string> segments{"comments", std::move(comment_id)};
  nlohmann::json body = nlohmann::json::object();
  body["text"] = std::move(text);
  co_return co_await send_strict<nlohmann::json>(client, Method::Patch, std::move(segments),
                                                 std::move(body));
}

asio::awaitable<Status> delete_comment(ApiClient& client, std::string comment_id) {
  std::vector<std::string> segments{"comments", std::move(comment_id)};
  // Success depends on the status alone, so an empty answer is fine here, unlike in edit_comment.
  co_return co_await send_nothing(client, Method::Delete, std::move(segments));
}

asio::awaitable<Result<nlohmann::json>> notifications(ApiClient& client) {
  std::vector<std::string> segments{"notifications"};
  co_return co_await get_value(client, std::move(segments));
}

asio::awaitable<Result<nlohmann::json>> mark_notifications_read(ApiClient& client,
                                                                std::vector<std::string> ids,
                                                                bool all) {
  std::vector<std::string> segments{"notifications", "read"};
  nlohmann::json body = nlohmann::json::object();
  // The flag wins over the list: with all set and two ids handed in, the body is just {"all":true}
  // and the ids are dropped. With the flag off and no ids it is {"ids":[]}, so exactly one of the
  // two keys is sent.
  if (all) {
    body["all"] = true;
  } else {
    body["ids"] = text_array(std::move(ids));
  }
  // Lenient, unlike the other changes here that return a value: an empty answer gives null and not
  // an error.
  co_return co_await send_value_lenient(client, Method::Post, std::move(segments), std::move(body));
}

asio::awaitable<Result<api::OfficeSession>> office_session(ApiClient& client, std::string node_id,
                                                           std::string mode) {
  std::vector<std::string> segments{"nodes", std::move(node_id), "office-session"};
  nlohmann::json body = nlohmann::json::object();
  body["mode"] = std::move(mode);
  // The one call here whose answer is read into a type of its own, so JSON that does not fit
  // api::OfficeSession is an error for the caller.
  co_return co_await send_strict<api::OfficeSession>(client, Method::Post, std::move(segments),
                                                     std::move(body));
}

}  // namespace bm::client
