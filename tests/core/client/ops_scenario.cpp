/*
 * Builds the starting state for server-backed operation tests: it seeds the shared server, signs
 * in two clients, then makes shares, links, a comment and a notification through them and keeps
 * the ids. The order matters, since the requests need the seeded ids and signed-in clients. The
 * server is shared by the tests of a suite, so each SetUp first drops old scripts and finally
 * empties the request log.
 */
#include "core/client/ops_scenario.h"

#include "api/token_request.h"
#include "client/ops/sharing.h"
#include "client/ops/social.h"

namespace bm::test {

namespace {

// The value under `key` of an operation's JSON answer, failing the test when
// the operation failed or the answer has no such text.
std::string id_of(const Result<nlohmann::json>& answer, const char* key, const char* what) {
  // ADD_FAILURE is not fatal: SetUp carries on with an empty id, and the test is reported as
  // failed.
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

void OpsServerTest::SetUpTestSuite() { server_ = new DevServer(); }

void OpsServerTest::TearDownTestSuite() {
  delete server_;
  // Back to null, so that a suite starting without a server stops at the null check in SetUp.
  server_ = nullptr;
}

void OpsServerTest::SetUp() {
  // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a server that
  // did not start.
  ASSERT_TRUE(server_ != nullptr && server_->ok()) << (server_ ? server_->error() : "no server");
  Control c = control();
  c.call("DELETE", "/script");
  auto seeded = c.call("POST", "/seed", nlohmann::json::parse(kScenario));
  ASSERT_TRUE(seeded.is_object());
  ids.me = seeded["users"]["user"].get<std::string>();
  ids.peer = seeded["users"]["owner"].get<std::string>();
  ids.file = seeded["nodes"]["docs/report.txt"].get<std::string>();
  ids.folder = seeded["nodes"]["docs"].get<std::string>();
  ids.target = seeded["nodes"]["archive"].get<std::string>();
  ids.trashed = seeded["nodes"]["old.txt"].get<std::string>();
  // Looked up by storage title and path, while files of the first storage are looked up by path
  // alone.
  ids.peer_file = seeded["nodes"]["Чужие:shared.txt"].get<std::string>();
  ids.tag = seeded["tags"]["важное"].get<std::string>();
  ids.ldap_group = seeded["groups"]["ldap-team"].get<std::string>();
  ids.counterparty = seeded["groups"]["ООО Ромашка"].get<std::string>();
  ids.conn = seeded["external"]["Диск"].get<std::string>();

  auto made = make_client(server().http_url());
  ASSERT_TRUE(made.ok()) << made.error().display();
  client = std::move(made).value();
  made = make_client(server().http_url());
  ASSERT_TRUE(made.ok()) << made.error().display();
  peer_client = std::move(made).value();
  Status signed_in = sign_in(*client, "user", "password");
  ASSERT_TRUE(signed_in.ok()) << signed_in.error().display();
  signed_in = sign_in(*peer_client, "owner", "password");
  ASSERT_TRUE(signed_in.ok()) << signed_in.error().display();

  // Trashing goes out as a plain DELETE request, giving the restore operation something to bring
  // back.
  client::ApiRequest trash;
  trash.url = std::move(client->url({"nodes", ids.trashed})).value();
  trash.method = client::Method::Delete;
  auto trashed = run(client->send(std::move(trash)));
  ASSERT_TRUE(trashed.ok()) << trashed.error().display();

  ids.share_out =
      id_of(run(client::add_share(*client, ids.file, ids.peer, "viewer")), "id", "share out");
  ids.share_in = id_of(run(client::add_share(*peer_client, ids.peer_file, ids.me, "viewer")), "id",
                       "share in");
  ids.ldap_share = id_of(run(client::add_share(*client, ids.file, ids.ldap_group, "viewer")), "id",
                         "group share");
  nlohmann::json view = {{"access", "view"}};
  ids.link = id_of(run(client::create_link(*client, ids.file, view)), "id", "link");
  // Approval is on only while the second link is made, so that answer carries "approval_id"
  // instead of "id". It is switched off again because tests creating links expect an "id".
  c.call("POST", "/sharing", {{"link_policy", {{"approval_required", true}}}});
  ids.approval =
      id_of(run(client::create_link(*client, ids.file, view)), "approval_id", "approval");
  c.call("POST", "/sharing", {{"link_policy", {{"approval_required", false}}}});
  ids.comment = id_of(run(client::add_comment(*client, ids.file, "первый")), "id", "comment");
  // Without an id in the answer this stays empty and nothing fails here.
  auto note = c.call("POST", "/notify", {{"user", "user"}, {"kind", "info"}, {"text", "t"}});
  ids.notification = note.is_object() ? note.value("id", "") : "";
  // Must stay last: tests count requests from zero, and everything above has been logged too.
  c.clear_requests();
}

}  // namespace bm::test
