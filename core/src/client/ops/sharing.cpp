/*
 * Turns each sharing call into path segments and, where needed, a JSON body, then hands them to a
 * shared helper. The choice of helper fixes the behaviour: get_value reads strictly,
 * send_value_lenient takes an empty answer as null, send_nothing leaves the body unread, and
 * generic goes through request_json. Ids and bodies are taken by value, so the coroutine owns them
 * while suspended; the client is held by reference and must outlive the awaited call. No state is
 * kept here between calls.
 */
#include "client/ops/sharing.h"

#include <optional>
#include <vector>

#include "client/ops/answers.h"

namespace bm::client {

namespace asio = boost::asio;

namespace {

// The generic call without query pairs (its address still ends in "?").
asio::awaitable<Result<nlohmann::json>> generic(ApiClient& client, Method method,
                                                std::vector<std::string> segments,
                                                std::optional<nlohmann::json> body) {
  std::vector<QueryPair> query;
  // The helper does not choose how the answer is read. Of the calls that come through here, those
  // with GET are documented as strict and the others as lenient.
  co_return co_await client.request_json(method, std::move(segments), std::move(query),
                                         std::move(body));
}

}  // namespace

asio::awaitable<Result<nlohmann::json>> node_shares(ApiClient& client, std::string node_id) {
  // As its own list element the id stays one path segment; joined into a text with the fixed
  // words, a slash inside it could no longer be told from a separator.
  std::vector<std::string> segments{"nodes", std::move(node_id), "shares"};
  co_return co_await get_value(client, std::move(segments));
}

asio::awaitable<Result<nlohmann::json>> add_share(ApiClient& client, std::string node_id,
                                                  std::string recipient_id, std::string role) {
  std::vector<std::string> segments{"nodes", std::move(node_id), "shares"};
  nlohmann::json body = nlohmann::json::object();
  body["recipient_id"] = std::move(recipient_id);
  body["role"] = std::move(role);
  // A successful add may still come back as null when the server sends no readable JSON, so
  // callers must not take null for a failure.
  co_return co_await send_value_lenient(client, Method::Post, std::move(segments), std::move(body));
}

asio::awaitable<Result<nlohmann::json>> update_share(ApiClient& client, std::string share_id,
                                                     std::string role) {
  std::vector<std::string> segments{"shares", std::move(share_id)};
  nlohmann::json body = nlohmann::json::object();
  body["role"] = std::move(role);
  // The share is addressed by its own id, without the node's, and the role is the one field sent.
  co_return co_await send_value_lenient(client, Method::Patch, std::move(segments),
                                        std::move(body));
}

asio::awaitable<Status> delete_share(ApiClient& client, std::string share_id) {
  std::vector<std::string> segments{"shares", std::move(share_id)};
  co_return co_await send_nothing(client, Method::Delete, std::move(segments));
}

asio::awaitable<Status> decline_share(ApiClient& client, std::string share_id) {
  std::vector<std::string> segments{"shares", std::move(share_id), "decline"};
  // The address is built here because send_json_no_content takes a finished one, unlike
  // send_nothing, which takes segments but is given no body.
  auto address = client.url(segments);
  if (!address) co_return std::move(address).error();
  // A default-made json value would be null and be written as the text null; object() is what
  // gives {}.
  nlohmann::json empty = nlohmann::json::object();
  co_return co_await send_json_no_content(client, Method::Post, std::move(address).value(),
                                          std::move(empty));
}

asio::awaitable<Result<nlohmann::json>> outgoing_shares(ApiClient& client) {
  // The fixed word "outgoing" stands where update_share and delete_share put a share id.
  std::vector<std::string> segments{"shares", "outgoing"};
  co_return co_await get_value(client, std::move(segments));
}

asio::awaitable<Result<nlohmann::json>> request_reshare(ApiClient& client, nlohmann::json body) {
  std::vector<std::string> segments{"reshare-requests"};
  // Wrapping the body marks it as present. Even a JSON null handed in gives a filled optional,
  // which differs from the empty one in share_policy.
  std::optional<nlohmann::json> given = std::move(body);
  co_return co_await generic(client, Method::Post, std::move(segments), std::move(given));
}

asio::awaitable<Result<nlohmann::json>> share_policy(ApiClient& client) {
  std::vector<std::string> segments{"share-policy"};
  // Left empty to say that there is no body at all; a null json value inside it would count as
  // one.
  std::optional<nlohmann::json> no_body;
  co_return co_await generic(client, Method::Get, std::move(segments), std::move(no_body));
}

asio::awaitable<Result<nlohmann::json>> node_links(ApiClient& client, std::string node_id) {
  std::vector<std::string> segments{"nodes", std::move(node_id), "links"};
  co_return co_await get_value(client, std::move(segments));
}

asio::awaitable<Result<nlohmann::json>> create_link(ApiClient& client, std::string node_id,
                                                    nlohmann::json body) {
  std::vector<std::string> segments{"nodes", std::move(node_id), "links"};
  // Creating a link uses send_value_lenient and update_link uses generic. Both read leniently, but
  // only the second leaves a "?" at the end of the address, so exchanging the helpers changes the
  // request.
  co_return co_await send_value_lenient(client, Method::Post, std::move(segments), std::move(body));
}

asio::awaitable<Result<nlohmann::json>> update_link(ApiClient& client, std::string link_id,
                                                    nlohmann::json body) {
  std::vector<std::string> segments{"links", std::move(link_id)};
  std::optional<nlohmann::json> given = std::move(body);
  co_return co_await generic(client, Method::Patch, std::move(segments), std::move(given));
}

asio::awaitable<Status> delete_link(ApiClient& client, std::string link_id) {
  std::vector<std::string> segments{"links", std::move(link_id)};
  co_return co_await send_nothing(client, Method::Delete, std::move(segments));
}

asio::awaitable<Result<nlohmann::json>> link_send_email(ApiClient& client, std::string link_id,
                                                        nlohmann::json body) {
  std::vector<std::string> segments{"links", std::move(link_id), "email"};
  std::optional<nlohmann::json> given = std::move(body);
  co_return co_await generic(client, Method::Post, std::move(segments), std::move(given));
}

asio::awaitable<Result<nlohmann::json>> enable_link_email_code(ApiClient& client,
                                                               std::string link_id,
                                                               nlohmann::json body) {
  // The same path serves disable_link_email_code; PUT with a body or DELETE without one tells the
  // two requests apart.
  std::vector<std::string> segments{"links", std::move(link_id), "email-code"};
  std::optional<nlohmann::json> given = std::move(body);
  co_return co_await generic(client, Method::Put, std::move(segments), std::move(given));
}

asio::awaitable<Result<nlohmann::json>> disable_link_email_code(ApiClient& client,
                                                                std::string link_id) {
  std::vector<std::string> segments{"links", std::move(link_id), "email-code"};
  std::optional<nlohmann::json> no_body;
  // Not send_nothing, as in delete_link, because the caller is given the answer here, or null when
  // there is no JSON in it.
  co_return co_await generic(client, Method::Delete, std::move(segments), std::move(no_body));
}

asio::awaitable<Result<nlohmann::json>> link_policy(ApiClient& client) {
  std::vector<std::string> segments{"link-policy"};
  // Unlike share_policy, this goes through get_value, so its address carries no "?".
  co_return co_await get_value(client, std::move(segments));
}

asio::awaitable<Result<nlohmann::json>> link_offers(ApiClient& client) {
  std::vector<std::string> segments{"link-offers"};
  std::optional<nlohmann::json> no_body;
  co_return co_await generic(client, Method::Get, std::move(segments), std::move(no_body));
}

asio::awaitable<Result<nlohmann::json>> link_approval(ApiClient& client, std::string approval_id) {
  std::vector<std::string> segments{"link-approvals", std::move(approval_id)};
  co_return co_await get_value(client, std::move(segments));
}

asio::awaitable<Result<nlohmann::json>> send_by_mail(ApiClient& client, std::string node_id,
                                                     nlohmann::json body) {
  std::vector<std::string> segments{"nodes", std::move(node_id), "send-by-mail"};
  // The body is not looked into here; whatever JSON the caller built is moved on unchanged.
  std::optional<nlohmann::json> given = std::move(body);
  co_return co_await generic(client, Method::Post, std::move(segments), std::move(given));
}

}  // namespace bm::client
