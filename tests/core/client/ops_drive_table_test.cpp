// Every server call of the sign-in, server, node, content and feed families
// against the devserver: what goes on the wire (method, raw target, body
// text, the headers that matter) and how each call reads a normal answer, an
// empty one, a 204 and one that is not JSON.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client/ops/changes.h"
#include "client/ops/content.h"
#include "client/ops/nodes.h"
#include "client/ops/server.h"
#include "client/ops/sign_in.h"
#include "core/support/live_client.h"
#include "transport/address.h"

namespace bm::client {

using namespace bm::test;
namespace {

namespace asio = boost::asio;
using Ids = std::map<std::string, std::string>;

// --- Short readings of results ------------------------------------------------

std::string failure(const CoreError& e) { return kind_name(e) + ": " + e.text(); }

// The reading overloads turn each record type into a short text, so a row can state what it
// expects as a plain string. Where a list is returned the text is its size: two nodes read as
// "nodes 2".
std::string reading(const api::Node& n) { return "node " + n.name; }
std::string reading(const std::vector<api::Node>& v) { return "nodes " + std::to_string(v.size()); }
std::string reading(const api::Page<api::Node>& p) {
  return "page " + std::to_string(p.items.size());
}
std::string reading(const nlohmann::json& v) { return "json " + v.dump(); }
std::string reading(const api::ServerInfo& s) { return "server " + s.product; }
std::string reading(const DatedServerInfo& s) {
  // Tells the two server info calls apart: this one also says whether the answer carried a date.
  return (s.date ? "dated server " : "undated server ") + s.info.product;
}
std::string reading(const api::Me& m) { return "me " + m.login.value_or("?"); }
std::string reading(const api::Device& d) { return "device " + d.info.name; }
std::string reading(const api::LoginRequests& r) {
  return "requests " + std::to_string(r.items.size());
}
std::string reading(const api::LoginOutcome& o) {
  // Anything but tokens is read from the variant's second alternative, so the order of its types
  // matters here.
  return std::holds_alternative<api::TokenSet>(o) ? "tokens" : "step " + std::get<1>(o).step;
}
std::string reading(const api::TokenSet&) { return "tokens"; }
std::string reading(const api::ChangesPage& p) {
  return "changes " + std::to_string(p.changes.size());
}
std::string reading(const std::optional<FetchedImage>& i) {
  // An empty optional is a success without new bytes, not a failure.
  return i ? "image " + std::to_string(i->bytes.size()) : "not modified";
}

// Awaits a call and flattens it to one string: failure() for an error, the matching reading() for
// a value. Errors begin with their kind, such as "Contract: ", so the test can tell them from a
// value by the prefix. The two plain overloads below win over this template, which matters for
// ContentResponse, as its stream has to be read first.
template <class T>
asio::awaitable<std::string> read_out(asio::awaitable<Result<T>> call) {
  auto r = co_await std::move(call);
  if (!r) co_return failure(r.error());
  co_return reading(r.value());
}

asio::awaitable<std::string> read_out(asio::awaitable<Status> call) {
  auto r = co_await std::move(call);
  // A success has no value to show, so it reads as "ok".
  if (!r) co_return failure(r.error());
  co_return std::string("ok");
}

// A download reads its stream to the end.
asio::awaitable<std::string> read_out(asio::awaitable<Result<ContentResponse>> call) {
  auto r = co_await std::move(call);
  if (!r) co_return failure(r.error());
  size_t length = 0;
  // An answer without a stream counts as zero bytes.
  if (r->body) {
    auto all = co_await r->body->read_all();
    // A stream that breaks off midway is reported as a failure and not as a shorter length.
    if (!all) co_return failure(all.error());
    length = all->size();
  }
  co_return "content " + std::to_string(r->status) + " " + std::to_string(length);
}

// --- The table ------------------------------------------------------------------

// How a call reads a successful answer that is not its record.
enum class Reads {
  Strict,   // empty, 204 and non-JSON bodies are Contract errors
  Dropped,  // the body is not read: all three succeed
  Lenient,  // all three give null
  Stream,   // the body is handed over as it is
  Image,    // all three are "not an image"
};

using Call = asio::awaitable<std::string> (*)(LiveClient&, const Ids&);

// One row is a call together with everything expected of it, on the wire and in the result. The
// call is a plain function pointer, so its lambda cannot capture: ids reach it as a parameter, and
// the coroutine never depends on a lambda object that may be gone.
struct Row {
  const char* name;
  Call call;
  std::string method;
  std::string target;  // raw, with {placeholders} from Ids
  std::string body;    // exact text; empty for no body
  bool authenticated;
  // Extra headers that must be there with this value, or absent (nullopt).
  std::vector<std::pair<std::string, std::optional<std::string>>> headers;
  std::string normal;  // the reading of the devserver's own answer (a prefix)
  Reads reads;
};

// Replaces each {key} by its value, as often as it occurs: with file = "n1", "/nodes/{file}/views"
// becomes "/nodes/n1/views". The braces of JSON bodies stay, since only a known key right between
// braces matches. A value must not contain its own placeholder, or the inner loop would not end.
std::string fill(std::string text, const Ids& ids) {
  for (const auto& [k, v] : ids) {
    std::string key = "{" + k + "}";
    for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), v);
  }
  return text;
}

// Throws on an unknown key, so a misspelled one fails at once instead of sending an empty id.
const std::string& id(const Ids& ids, const char* key) { return ids.at(key); }

api::TokenRequest password_grant() {
  api::TokenRequest r(api::GrantType::Password);
  r.login = "user";
  r.password = "password";
  return r;
}

const std::vector<Row>& rows() {
  static const std::vector<Row> table = {
      // --- sign-in
      {"login",
       [](LiveClient& d, const Ids&) -> asio::awaitable<std::string> {
         co_return co_await read_out(login(d.client(), password_grant()));
       },
       "POST",
       "/api/client/v1/auth/token",
       R"({"client_id":"izrrzbi-nts","grant_type":"password","login":"user","password":"password"})",
       false,
       {{"Content-Type", "application/json"}},
       "tokens",
       Reads::Strict},
      {"exchange_grant",
       [](LiveClient& d, const Ids& ids) -> asio::awaitable<std::string> {
         api::TokenRequest r(api::GrantType::RefreshToken);
         // The test loop stores the currently held refresh token under this key before each row.
         r.refresh_token = id(ids, "refresh");
         co_return co_await read_out(exchange_grant(d.client(), r));
       },
       "POST",
       "/api/client/v1/auth/token",
       R"({"client_id":"izrrzbi-nts","grant_type":"refresh_token","refresh_token":"{refresh}"})",
       false,
       {{"Content-Type", "application/json"}},
       "tokens",
       Reads::Strict},
      {"login_requests",
       [](LiveClient& d, const Ids&) -> asio::awaitable<std::string> {
         // The one request is the one made in SetUpTestSuite. It has to be listed before the next
         // row approves it.
         co_return co_await read_out(login_requests(d.client()));
       },
       "GET",
       "/api/client/v1/login-requests",
       "",
       true,
       {},
       "requests 1",
       Reads::Strict},
      {"decide_login_request",
       [](LiveClient& d, const Ids& ids) -> asio::awaitable<std::string> {
         // Passing true selects the "approve" path. The decision is in the path alone, so neither
         // a body nor a Content-Type is expected.
         co_return co_await read_out(decide_login_request(d.client(), id(ids, "request"), true));
       },
       "POST",
       "/api/client/v1/login-requests/{request}/approve",
       "",
       true,
       {{"Content-Type", std::nullopt}},
       "ok",
       Reads::Dropped},
      // --- server, user and device
      {"server_info",
       [](LiveClient& d, const Ids&) -> asio::awaitable<std::string> {
         // The text needs encoding: the space becomes "+" and "&" becomes "%26", as a bare "&"
         // would start another parameter.
         co_return co_await read_out(server_info(d.client(), std::optional<std::string>("a b&c")));
       },
       "GET",
       "/api/client/v1/server-info?tenant=a+b%26c",
       "",
       false,
       {},
       "server ",
       Reads::Strict},
      {"server_info_dated",
       [](LiveClient& d, const Ids&) -> asio::awaitable<std::string> {
         // Without a tenant the question mark is still sent with nothing after it. The target is
         // compared raw, so it has to be in the expected text.
         co_return co_await read_out(server_info_dated(d.client(), std::nullopt));
       },
       "GET",
       "/api/client/v1/server-info?",
       "",
       false,
       {},
       "dated server ",
       Reads::Strict},
      {"me",
       [](LiveClient& d, const Ids&) -> asio::awaitable<std::string> {
         co_return co_await read_out(me(d.client()));
       },
       "GET",
       "/api/client/v1/me",
       "",
       true,
       {},
       "me user",
       Reads::Strict},
      {"register_device",
       [](LiveClient& d, const Ids&) -> asio::awaitable<std::string> {
         // The fields are set in another order than they are sent: the JSON text has its keys in
         // alphabetical order, as in the other bodies of this table. The rows below still expect
         // the fixture's device id in x-bm-device, so registering a second device must not replace
         // the one the client holds.
         api::DeviceInfo info;
         info.platform = api::Platform::Aurora;
         info.name = "second";
         info.app_version = "1.0.0";
         info.os_version = "Aurora 5";
         co_return co_await read_out(register_device(d.client(), info));
       },
       "POST",
       "/api/client/v1/devices",
       R"({"app_version":"1.0.0","name":"second","os_version":"Aurora 5","platform":"aurora"})",
       true,
       {{"Content-Type", "application/json"}},
       "device second",
       Reads::Strict},
      {"own_device",
       [](LiveClient& d, const Ids&) -> asio::awaitable<std::string> {
         co_return co_await read_out(own_device(d.client()));
       },
       "GET",
       "/api/client/v1/devices/self",
       "",
       true,
       {},
       "device ",
       Reads::Strict},
      // --- nodes and folders
      {"node",
       [](LiveClient& d, const Ids& ids) -> asio::awaitable<std::string> {
         co_return co_await read_out(node(d.client(), id(ids, "file")));
       },
       "GET",
       "/api/client/v1/nodes/{file}",
       "",
       true,
       {},
       "node a.txt",
       Reads::Strict},
      {"list_children",
       [](LiveClient& d, const Ids& ids) -> asio::awaitable<std::string> {
         // The two children are a.txt and sub. The next row adds a third, so it has to come later.
         co_return co_await read_out(list_children(d.client(), id(ids, "docs")));
       },
       "GET",
       "/api/client/v1/nodes/{docs}/children?",
       "",
       true,
       {},
       "nodes 2",
       Reads::Strict},
      {"create_folder",
       [](LiveClient& d, const Ids& ids) -> asio::awaitable<std::string> {
         NewFolder f{id(ids, "docs"), "new", api::OnConflict::Rename};
         co_return co_await read_out(create_folder(d.client(), f));
       },
       "POST",
       "/api/client/v1/nodes",
       R"({"name":"new","on_conflict":"rename","parent_id":"{docs}"})",
       true,
       {{"Content-Type", "application/json"}},
       "node new",
       Reads::Strict},
      {"update_node",
       [](LiveClient& d, const Ids& ids) -> asio::awaitable<std::string> {
         // Only the field that was set appears in the body. No earlier row changes this file, so
         // the entity tag read at set-up still matches when the server applies the rename.
         NodePatch p;
         p.name = "renamed.txt";
         co_return co_await read_out(
             update_node(d.client(), id(ids, "file"), p, id(ids, "file_etag")));
       },
       "PATCH",
       "/api/client/v1/nodes/{file}",
       R"({"name":"renamed.txt"})",
       true,
       {{"If-Match", "{file_etag}"}, {"Content-Type", "application/json"}},
       "node renamed.txt",
       Reads::Strict},
      {"delete_node",
       [](LiveClient& d, const Ids& ids) -> asio::awaitable<std::string> {
         // Without an entity tag there must be no If-Match at all, not an empty one. This row also
         // puts the node in the trash for the rows that follow.
         co_return co_await read_out(delete_node(d.client(), id(ids, "del"), std::nullopt));
       },
       "DELETE",
       "/api/client/v1/nodes/{del}",
       "",
       true,
       {{"If-Match", std::nullopt}},
       "ok",
       Reads::Dropped},
      {"create_shortcut",
       [](LiveClient& d, const Ids& ids) -> asio::awaitable<std::string> {
         // The two unset members are left out of the body and not sent as null.
         FolderTarget t{id(ids, "sub"), std::nullopt, std::nullopt};
         co_return co_await read_out(create_shortcut(d.client(), id(ids, "file"), t));
       },
       "POST",
       "/api/client/v1/nodes/{file}/shortcuts",
       R"({"parent_id":"{sub}"})",
       true,
       {{"Content-Type", "application/json"}},
       "node ",
       Reads::Strict},
      {"restore_version",
       [](LiveClient& d, const Ids& ids) -> asio::awaitable<std::string> {
         // Restores the oldest version, using the tag v.txt had at set-up. The call has nothing to
         // say in its body but still sends an empty object.
         co_return co_await read_out(
             restore_version(d.client(), id(ids, "ver"), id(ids, "version"), id(ids, "ver_etag")));
       },
       "POST",
       "/api/client/v1/nodes/{ver}/versions/{version}/restore",
       "{}",
       true,
       {{"If-Match", "{ver_etag}"}},
       "node v.txt",
       Reads::Strict},
      {"trash",
       [](LiveClient& d, const Ids&) -> asio::awaitable<std::string> {
         // The one entry is del.txt, put there by delete_node above.
         co_return co_await read_out(trash(d.client(), std::nullopt));
       },
       "GET",
       "/api/client/v1/trash?",
       "",
       true,
       {},
       "page 1",
       Reads::Strict},
      {"delete_forever",
       [](LiveClient& d, const Ids& ids) -> asio::awaitable<std::string> {
         co_return co_await read_out(delete_forever(d.client(), id(ids, "del")));
       },
       "DELETE",
       "/api/client/v1/trash/{del}",
       "",
       true,
       {},
       "ok",
       Reads::Dropped},
      {"empty_trash",
       [](LiveClient& d, const Ids&) -> asio::awaitable<std::string> {
         // The row before has removed the last entry, so zero is the expected count.
         co_return co_await read_out(empty_trash(d.client()));
       },
       "DELETE",
       "/api/client/v1/trash",
       "",
       true,
       {},
       R"(json {"deleted":0})",
       Reads::Lenient},
      {"set_favorite on",
       [](LiveClient& d, const Ids& ids) -> asio::awaitable<std::string> {
         // Leaves the file as a favorite for list_place, which counts it.
         co_return co_await read_out(set_favorite(d.client(), id(ids, "file"), true));
       },
       "PUT",
       "/api/client/v1/nodes/{file}/favorite",
       "",
       true,
       {},
       "ok",
       Reads::Dropped},
      {"list_place",
       [](LiveClient& d, const Ids&) -> asio::awaitable<std::string> {
         // The address is deliberately untidy: the doubled slash, the trailing slash, the query
         // and the fragment must all be gone from the request. The limit on the wire is 500, not
         // the 10 passed here.
         co_return co_await read_out(
             list_place(d.client(), "/api/client/v1/places//favorites/?x=1#f", 10));
       },
       "GET",
       "/api/client/v1/places/favorites?limit=500",
       "",
       true,
       {},
       "nodes 1",
       Reads::Strict},
      {"set_favorite off",
       [](LiveClient& d, const Ids& ids) -> asio::awaitable<std::string> {
         // Must stay below list_place, which would otherwise find no favorite.
         co_return co_await read_out(set_favorite(d.client(), id(ids, "file"), false));
       },
       "DELETE",
       "/api/client/v1/nodes/{file}/favorite",
       "",
       true,
       {},
       "ok",
       Reads::Dropped},
      {"places",
       [](LiveClient& d, const Ids&) -> asio::awaitable<std::string> {
         co_return co_await read_out(places(d.client()));
       },
       "GET",
       "/api/client/v1/places",
       "",
       true,
       {},
       "json {\"items\":",
       Reads::Strict},
      {"search",
       [](LiveClient& d, const Ids& ids) -> asio::awaitable<std::string> {
         // The expected text stops before the count, so the row does not depend on how many nodes
         // the search finds.
         co_return co_await read_out(
             search(d.client(), "renamed", id(ids, "storage"), std::nullopt));
       },
       "GET",
       "/api/client/v1/search?q=renamed&storage_id={storage}",
       "",
       true,
       {},
       "page ",
       Reads::Strict},
      {"search empty text",
       [](LiveClient& d, const Ids&) -> asio::awaitable<std::string> {
         // An empty text is still sent as "q=" and the parameter is not dropped.
         co_return co_await read_out(search(d.client(), "", std::nullopt, std::nullopt));
       },
       "GET",
       "/api/client/v1/search?q=",
       "",
       true,
       {},
       "page ",
       Reads::Strict},
      {"node_views",
       [](LiveClient& d, const Ids& ids) -> asio::awaitable<std::string> {
         co_return co_await read_out(node_views(d.client(), id(ids, "file")));
       },
       "GET",
       "/api/client/v1/nodes/{file}/views",
       "",
       true,
       {},
       "json {",
       Reads::Strict},
      {"node_events",
       [](LiveClient& d, const Ids& ids) -> asio::awaitable<std::string> {
         // No limit is passed here, yet the request carries limit=100.
         co_return co_await read_out(node_events(d.client(), id(ids, "file"), std::nullopt));
       },
       "GET",
       "/api/client/v1/nodes/{file}/events?limit=100",
       "",
       true,
       {},
       "json {",
       Reads::Strict},
      {"access_summary",
       [](LiveClient& d, const Ids& ids) -> asio::awaitable<std::string> {
         co_return co_await read_out(access_summary(d.client(), id(ids, "file")));
       },
       "GET",
       "/api/client/v1/nodes/{file}/access-summary?",
       "",
       true,
       {},
       "json {",
       Reads::Strict},
      // --- content and images
      {"download",
       [](LiveClient& d, const Ids& ids) -> asio::awaitable<std::string> {
         // The range 1-2 includes both ends, so two bytes are expected. They are counted and not
         // compared, which keeps the row independent of the version restored above.
         DownloadOptions o;
         o.range = DownloadOptions::Range{1, 2};
         co_return co_await read_out(download(d.client(), id(ids, "ver"), o));
       },
       "GET",
       "/api/client/v1/files/{ver}/content",
       "",
       true,
       {{"Range", "bytes=1-2"}, {"If-None-Match", std::nullopt}},
       "content 206 2",
       Reads::Stream},
      {"fetch_image",
       [](LiveClient& d, const Ids& ids) -> asio::awaitable<std::string> {
         // The scenario seeds no such image; the test loop scripts one for this row. The Russian
         // label passed here comes back at the start of the error text, which the Image case
         // checks.
         auto url = transport::parse_url(id(ids, "base") + "/img/face.png");
         co_return co_await read_out(
             fetch_image(d.client(), url.value(), "фото сотрудника", std::nullopt, 8388608, true));
       },
       "GET",
       "/img/face.png",
       "",
       true,
       {},
       "image 8",
       Reads::Image},
      // --- change feed
      {"changes",
       [](LiveClient& d, const Ids&) -> asio::awaitable<std::string> {
         // Neither the missing cursor nor the 0 leaves a trace in the query; only the limit is
         // sent.
         co_return co_await read_out(changes(d.client(), std::nullopt, 0, 5));
       },
       "GET",
       "/api/client/v1/changes?limit=5",
       "",
       true,
       {},
       "changes ",
       Reads::Strict},
  };
  return table;
}

// Scripted answers are matched by path without the query. With no question mark find() gives npos,
// and substr then returns the whole target.
std::string path_of(const std::string& target) { return target.substr(0, target.find('?')); }

// Holds one client and one set of ids for the whole suite. Both are static because the ids are
// read from the server once, and the rows depend on state that must last from one to the next.
class OpsDriveTable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    nlohmann::json scenario = {{"folders", {"docs", "docs/sub"}},
                               {"files",
                                {{"docs/a.txt", "alpha"},
                                 {"del.txt", "gone"},
                                 {"v.txt", {{"versions", {"old!", "new content"}}}}}}};
    drive_ = new LiveClient(scenario);
    // Only returns here: the test itself asserts ok() and prints the error, while the lines below
    // would use a client that may not exist.
    if (!drive_->ok()) return;
    Ids& ids = ids_;
    ids["file"] = drive_->node_id("docs/a.txt");
    ids["docs"] = drive_->node_id("docs");
    ids["sub"] = drive_->node_id("docs/sub");
    ids["del"] = drive_->node_id("del.txt");
    ids["ver"] = drive_->node_id("v.txt");
    ids["storage"] = drive_->seeded()["storages"][0]["id"];
    ids["base"] = drive_->server().http_url();
    // The entity tags come from the server and not from the seeding answer, so they are read by a
    // real call each.
    auto file = run(node(drive_->client(), ids["file"]));
    auto ver = run(node(drive_->client(), ids["ver"]));
    ids["file_etag"] = file.value().etag;
    ids["ver_etag"] = ver.value().etag;
    std::vector<std::string> versions{"nodes", ids["ver"], "versions"};
    auto listed = run(drive_->client().request_json(Method::Get, versions, {}, std::nullopt));
    // The last item is the oldest version, the one with "old!", so restoring it is a real change.
    ids["version"] = listed.value()["items"].back()["version_id"];
    // Makes a waiting login request for the test user through the control side; the two login
    // request rows list it and then approve it.
    auto made = drive_->control("POST", "/auth", {{"login_request", {{"login", "user"}}}});
    ids["request"] = made["login_request_id"];
    // Clears the set-up calls from the log, so the first row finds just its own request.
    drive_->take_requests();
  }
  static void TearDownTestSuite() {
    delete drive_;
    drive_ = nullptr;
  }

  static LiveClient* drive_;
  static Ids ids_;
};

LiveClient* OpsDriveTable::drive_ = nullptr;
Ids OpsDriveTable::ids_;

// Each row is run four times: once against the server's real behaviour, then against three
// scripted answers. The log is emptied after each run, which makes the count of one request
// meaningful every time.
TEST_F(OpsDriveTable, EachCallSendsItsRequestAndReadsItsAnswers) {
  ASSERT_TRUE(drive_->ok()) << drive_->error();
  LiveClient& d = *drive_;
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    // The refresh grant spends the held refresh token, so it is read afresh.
    ids_["refresh"] = run(d.client().tokens()).value().set.refresh_token;
    // Filled per row and not once, because the refresh token among the ids may have changed since
    // the last one.
    const std::string target = fill(row.target, ids_);
    const std::string script_path = path_of(target);
    // Gives the image row a real answer to read. The bytes travel as base64 since JSON cannot hold
    // binary data: twelve characters with one "=" are eight bytes, hence "image 8".
    if (std::string(row.name) == "fetch_image") {
      nlohmann::json png = {{"path", script_path},
                            {"body_base64", "iVBORw0KGgo="},
                            {"headers", {{"Content-Type", "image/png"}}}};
      d.script(png);
    }

    // The devserver's own answer, and exactly one request on the wire.
    std::string normal = run(row.call(d, ids_));
    // Compares the start only: rows leave out what varies, such as the version after "server ".
    EXPECT_EQ(normal.rfind(row.normal, 0), 0u) << normal;
    auto log = d.take_requests();
    ASSERT_EQ(log.size(), 1u);
    const Logged& sent = log[0];
    EXPECT_EQ(sent.method, row.method);
    EXPECT_EQ(sent.target, target);
    // The body is compared as text, so key order and spacing count too.
    EXPECT_EQ(sent.body, fill(row.body, ids_));
    auto bearer = sent.header("Authorization");
    // A call is either sent with both the token and the device header or with neither; sign-in and
    // server info must work before there are any.
    if (row.authenticated) {
      ASSERT_TRUE(bearer.has_value());
      EXPECT_EQ(bearer->rfind("Bearer ", 0), 0u);
      EXPECT_EQ(sent.header("x-bm-device"), d.device_id());
    } else {
      EXPECT_FALSE(bearer.has_value());
      EXPECT_FALSE(sent.header("x-bm-device").has_value());
    }
    if (row.body.empty()) {
      EXPECT_FALSE(sent.header("Content-Type").has_value());
    }
    // An expected value may hold placeholders, such as an entity tag, and is filled like the
    // target. A row with nullopt asks that the header be absent.
    for (const auto& [name, value] : row.headers) {
      auto got = sent.header(name);
      if (value) {
        EXPECT_EQ(got, fill(*value, ids_)) << name;
      } else {
        EXPECT_FALSE(got.has_value()) << name << ": " << *got;
      }
    }

    // Scripted answers that are not the record: empty, 204, not JSON.
    struct Odd {
      int status;
      const char* body;
    };
    // Three ways of not being a record: a success without a body, a 204, and a body that does not
    // parse. All have a success status, so what is tested is the reading and not the handling of
    // HTTP errors.
    const Odd odd[] = {{200, ""}, {204, ""}, {200, "not json"}};
    for (const Odd& answer : odd) {
      SCOPED_TRACE(std::to_string(answer.status) + " '" + answer.body + "'");
      nlohmann::json script = {{"path", script_path},
                               {"method", row.method},
                               {"status", answer.status},
                               {"body", answer.body}};
      d.script(script);
      std::string got = run(row.call(d, ids_));
      // The expected outcome depends only on the row's way of reading, not on which of the three
      // answers came.
      switch (row.reads) {
        case Reads::Strict:
          EXPECT_EQ(got.rfind("Contract: ", 0), 0u) << got;
          break;
        case Reads::Dropped:
          EXPECT_EQ(got, "ok");
          break;
        case Reads::Lenient:
          EXPECT_EQ(got, "json null");
          break;
        case Reads::Stream:
          // The stream is passed on unread by the client, so "not json" gives "content 200 8" and
          // the 204 gives "content 204 0".
          EXPECT_EQ(got, "content " + std::to_string(answer.status) + " " +
                             std::to_string(std::string(answer.body).size()));
          break;
        case Reads::Image:
          EXPECT_EQ(got, "Contract: фото сотрудника: не PNG, не JPEG и не WebP");
          break;
      }
      auto again = d.take_requests();
      // Still exactly one request: an answer that cannot be read must not make the client try
      // again.
      ASSERT_EQ(again.size(), 1u);
      EXPECT_EQ(again[0].target, target);
    }
  }
}

}  // namespace
}  // namespace bm::client
