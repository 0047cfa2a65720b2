/*
 * Gives operation tests a running drive server, commands to steer it and two signed-in clients.
 * The server and its control object live in static pointers for the length of a suite, while the
 * clients and the scenario ids are rebuilt by each SetUp. Control commands travel as JSON over
 * HTTP and block until the answer has been read. SetUp seeds the users first, then signs in, then
 * makes shares, links and a comment through the real operations, so each step relies on the ids of
 * the steps before it.
 */
#include "core/client/ops_support.h"

#include "api/token_request.h"
#include "client/ops/sharing.h"
#include "client/ops/social.h"
#include "transport/transport_config.h"

namespace bm::client::test {

namespace {

// Used by the control transport and by the clients, so neither goes through a proxy to reach the
// test server.
transport::TransportConfig direct_config() {
  transport::TransportConfig config;
  config.proxy = transport::ProxyMode::none();
  return config;
}

// Both parameters are taken by value so that the coroutine frame owns them while the send is
// suspended; references could dangle.
boost::asio::awaitable<Result<transport::HttpResponse>> send_on(
    std::shared_ptr<transport::HttpTransport> transport, transport::HttpRequest request) {
  co_return co_await transport->send(std::move(request));
}

// Owns the response for the same reason: it must outlive the suspended read.
boost::asio::awaitable<Result<transport::Bytes>> read_body(transport::HttpResponse response) {
  co_return co_await response.read_all();
}

// The value under `key` of an operation's JSON answer, failing the test when
// the operation failed or the answer has no such text.
std::string id_of(const Result<nlohmann::json>& answer, const char* key, const char* what) {
  // ADD_FAILURE records the failure without leaving the function, so each branch returns an empty
  // id itself and the caller runs on.
  if (!answer.ok()) {
    ADD_FAILURE() << what << ": " << answer.error().display();
    return {};
  }
  if (!answer->is_object() || !(*answer)[key].is_string()) {
    ADD_FAILURE() << what << ": no " << key << " in " << answer->dump();
    return {};
  }
  return (*answer)[key].get<std::string>();
}

// SetUp looks ids up by the names written here, so renaming a user, file, tag or group means
// changing its key there too. Files of "user" are found by plain path, such as "docs/report.txt",
// but the peer's file by storage title and path, "Чужие:shared.txt".
const char* kScenario = R"({
  "users": [{"login": "user", "password": "password", "display_name": "Я"},
            {"login": "owner", "password": "password", "display_name": "Владелец"}],
  "storages": [
    {"owner": "user", "title": "Мои файлы", "folders": ["docs", "archive"],
     "files": {"docs/report.txt": {"versions": ["v1", "v2"]}, "old.txt": "old"}},
    {"owner": "owner", "title": "Чужие", "files": {"shared.txt": "peer"}}],
  "ldap_groups": [{"name": "ldap-team", "members": ["user"]}],
  "counterparties": [{"name": "ООО Ромашка",
                      "representatives": [{"display_name": "Иван", "email": "ivan@example.org"}]}],
  "departments": [{"path": "/Отдел", "title": "Отдел"}],
  "tags": [{"name": "важное", "color": "#ff0000"}],
  "external": [{"title": "Диск", "files": {"/a.txt": "hello external", "/dir/b.txt": "b"}}]
})";

}  // namespace

Control::Control(std::string base) : base_(std::move(base)) {
  transport_ = std::move(transport::make_transport(direct_config())).value();
}

nlohmann::json Control::call(const std::string& method, const std::string& path,
                             const nlohmann::json& body) {
  transport::HttpRequest request;
  request.method = method;
  request.url = base_ + path;
  request.timeout = std::chrono::milliseconds(30000);
  // A null body sends neither content nor Content-Type, while an empty object still goes out as
  // "{}".
  if (!body.is_null()) {
    std::string text = body.dump();
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = std::make_shared<const transport::Bytes>(text.begin(), text.end());
  }
  auto answer = run(send_on(transport_, std::move(request)));
  if (!answer.ok()) {
    ADD_FAILURE() << "control " << method << " " << path << ": " << answer.error().display();
    return nullptr;
  }
  // The status is copied out first because the next line moves the response away.
  uint16_t status = answer->status();
  auto bytes = run(read_body(std::move(answer).value()));
  std::string text = bytes.ok() ? std::string(bytes->begin(), bytes->end()) : std::string();
  // A bad status does not end the call: the body is still parsed and returned to the caller.
  if (status < 200 || status > 299) {
    ADD_FAILURE() << "control " << method << " " << path << ": HTTP " << status << " " << text;
  }
  // With exceptions turned off, malformed or empty text yields a discarded value, which becomes
  // null here. An unreadable body ends the same way, since it was replaced by empty text.
  auto value = nlohmann::json::parse(text, nullptr, false);
  return value.is_discarded() ? nlohmann::json(nullptr) : value;
}

// Works on its own copy of `answer` and overwrites any "method" or "path" in it. A null answer
// turns into an object holding just those two keys.
void Control::script(const std::string& method, const std::string& path, nlohmann::json answer) {
  answer["method"] = method;
  answer["path"] = path;
  call("POST", "/script", answer);
}

std::vector<Logged> Control::requests(bool clear) {
  auto answer = call("GET", clear ? "/requests?clear=1" : "/requests");
  std::vector<Logged> out;
  // A failed call or a non-JSON answer gives the same empty list as an empty log.
  if (!answer.is_object()) return out;
  for (const auto& entry : answer["requests"]) {
    Logged l;
    l.method = entry["method"].get<std::string>();
    l.target = entry["target"].get<std::string>();
    // Each header arrives as a [name, value] pair. Repeated names stay separate entries, which
    // header_count depends on.
    for (const auto& h : entry["headers"]) l.headers.push_back({h[0], h[1]});
    if (entry["body"].is_string()) l.body = entry["body"].get<std::string>();
    out.push_back(std::move(l));
  }
  return out;
}

// Each client gets a secret store of its own, so two clients in one test do not share tokens.
// Returns null after recording a failure.
std::shared_ptr<ApiClient> make_client(const std::string& address) {
  auto made = ApiClient::create(address, api::Platform::Aurora,
                                std::make_shared<MemorySecretStore>(), kSecretKey, direct_config());
  if (!made.ok()) {
    ADD_FAILURE() << made.error().display();
    return nullptr;
  }
  return std::move(made).value();
}

// A failed ASSERT leaves only this function, skipping the later steps; the caller continues.
void sign_in(ApiClient& client, const std::string& login, const std::string& password) {
  api::TokenRequest request(api::GrantType::Password);
  request.login = login;
  request.password = password;
  auto set = run(client.request_token(request));
  ASSERT_TRUE(set.ok()) << set.error().display();
  ASSERT_TRUE(run(client.set_tokens(std::move(set).value())).ok());
  ASSERT_TRUE(run(client.set_device_id(kDeviceId)).ok());
}

std::string access_token(ApiClient& client) {
  auto held = run(client.tokens());
  return held ? held->set.access_token : std::string();
}

void OpsServerTest::SetUpTestSuite() {
  server_ = new bm::test::DevServer();
  // Control exists only when the server came up, so control() must not be used before SetUp has
  // checked the server.
  if (server_->ok()) control_ = new Control(server_->control_url());
}

void OpsServerTest::TearDownTestSuite() {
  delete control_;
  // The pointers are static members of the base class, shared by the suites deriving from it, so
  // they are reset for the next one.
  control_ = nullptr;
  delete server_;
  server_ = nullptr;
}

void OpsServerTest::SetUp() {
  ASSERT_TRUE(server_ != nullptr && server_->ok()) << (server_ ? server_->error() : "no server");
  Control& c = control();
  c.call("DELETE", "/script");
  auto seeded = c.call("POST", "/seed", nlohmann::json::parse(kScenario));
  ASSERT_TRUE(seeded.is_object());
  // A missing id reads as null, and get<std::string>() then throws, which ends the test here.
  ids.me = seeded["users"]["user"].get<std::string>();
  ids.peer = seeded["users"]["owner"].get<std::string>();
  ids.file = seeded["nodes"]["docs/report.txt"].get<std::string>();
  ids.folder = seeded["nodes"]["docs"].get<std::string>();
  ids.target = seeded["nodes"]["archive"].get<std::string>();
  ids.trashed = seeded["nodes"]["old.txt"].get<std::string>();
  ids.peer_file = seeded["nodes"]["Чужие:shared.txt"].get<std::string>();
  ids.tag = seeded["tags"]["важное"].get<std::string>();
  ids.ldap_group = seeded["groups"]["ldap-team"].get<std::string>();
  ids.counterparty = seeded["groups"]["ООО Ромашка"].get<std::string>();
  ids.conn = seeded["external"]["Диск"].get<std::string>();

  client = make_client(server().http_url());
  peer_client = make_client(server().http_url());
  ASSERT_TRUE(client && peer_client);
  sign_in(*client, "user", "password");
  sign_in(*peer_client, "owner", "password");

  ApiRequest trash;
  trash.url = std::move(client->url({"nodes", ids.trashed})).value();
  // The node keeps the id it was seeded with; ids.trashed is not replaced from this answer.
  trash.method = Method::Delete;
  auto trashed = run(client->send(std::move(trash)));
  ASSERT_TRUE(trashed.ok()) << trashed.error().display();

  ids.share_out = id_of(run(add_share(*client, ids.file, ids.peer, "viewer")), "id", "share out");
  ids.share_in =
      id_of(run(add_share(*peer_client, ids.peer_file, ids.me, "viewer")), "id", "share in");
  ids.ldap_share =
      id_of(run(add_share(*client, ids.file, ids.ldap_group, "viewer")), "id", "group share");
  nlohmann::json view = {{"access", "view"}};
  ids.link = id_of(run(create_link(*client, ids.file, view)), "id", "link");
  // With approval required, the same create_link call answers with "approval_id" instead of "id".
  // The plain link is therefore made before this switch, and the policy is put back afterwards so
  // that tests start without it.
  c.call("POST", "/sharing", {{"link_policy", {{"approval_required", true}}}});
  ids.approval = id_of(run(create_link(*client, ids.file, view)), "approval_id", "approval");
  c.call("POST", "/sharing", {{"link_policy", {{"approval_required", false}}}});
  ids.comment = id_of(run(add_comment(*client, ids.file, "первый")), "id", "comment");
  auto note = c.call("POST", "/notify", {{"user", "user"}, {"kind", "info"}, {"text", "t"}});
  ids.notification = note.is_object() ? note.value("id", "") : "";
  // Comes last so that the log a test reads does not hold the requests of this setup.
  c.clear_requests();
}

}  // namespace bm::client::test
