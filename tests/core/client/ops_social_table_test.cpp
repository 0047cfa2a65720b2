// Every REST operation of the sharing, directory, social, external-storage
// and account families against the drive server stand-in: what goes out on
// the wire (method, raw target, body text, the headers that matter) and how a
// normal, an empty, a 204 and a non-JSON answer read.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "client/ops/account.h"
#include "client/ops/directory.h"
#include "client/ops/external.h"
#include "client/ops/sharing.h"
#include "client/ops/social.h"
#include "client/ops/versions.h"
#include "core/client/ops_scenario.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "json/codec.h"

namespace bm::client {

using namespace bm::test;
namespace {

namespace fs = std::filesystem;
using Kind = CoreError::Kind;
using nlohmann::json;

// How an operation reads a successful answer.
enum class Reading {
  Strict,   // JSON (or a record) required: empty, 204 and non-JSON are Contract errors
  Lenient,  // JSON value, null for empty, 204 and non-JSON
  Nothing,  // the body is not read; every successful answer is fine
  Bytes,    // the body is the content: the result is its length
};

// What an operation gave, in one shape for every operation.
struct Outcome {
  // When this is set, value is null and carries no meaning.
  std::optional<CoreError> error;
  json value;  // the JSON answer, a record's JSON form or a byte count
  // Tells a success without a result from a JSON answer that read as null, since value is null in
  // both.
  bool nothing = false;
};

// The overloads named `of` turn each operation's own result type into an Outcome, so that one test
// body can check them all. A JSON answer is passed on as it is.
Outcome of(Result<json> r) {
  if (!r) return {std::move(r).error(), nullptr};
  return {std::nullopt, std::move(r).value()};
}
// A Status has no value to show, so success is recorded in the nothing flag.
Outcome of(Status r) {
  if (!r) return {std::move(r).error(), nullptr};
  return {std::nullopt, nullptr, true};
}
// Downloads report a byte count, which becomes a JSON number.
Outcome of(Result<uint64_t> r) {
  if (!r) return {std::move(r).error(), nullptr};
  return {std::nullopt, r.value()};
}
// Typed records are turned back into JSON, so that their keys can be checked like those of a plain
// answer. The overloads that are not templates win for the types they name, so this one serves the
// remaining types.
template <class T>
Outcome of(Result<T> r) {
  if (!r) return {std::move(r).error(), nullptr};
  return {std::nullopt, bm::json::to_value(r.value())};
}
Outcome of(Result<ServerInfoWithDate> r) {
  if (!r) return {std::move(r).error(), nullptr};
  // Only the info part is kept; the date that comes with it is not compared in this table.
  return {std::nullopt, bm::json::to_value(r->info)};
}

// What a case needs to make its call. The client and the ids are borrowed from the running test,
// so a Ctx must not outlive it.
struct Ctx {
  ApiClient& client;
  const Scenario& ids;
  // The test's temporary directory: uploads read "up.txt" from it and downloads write "out.bin"
  // into it.
  fs::path dir;
};

// Serves both as the content of the uploaded file and as the body expected on the wire, so the two
// cannot drift apart.
const char* const kUploadText = "upload body";

// One operation with the request it must send and the way it must read answers. A new operation
// needs only a new row in kCases, as the test body holds nothing specific to one operation except
// the fixed download content.
struct OpCase {
  const char* name;
  // Runs once for the normal answer and once for each scripted one, so it must bear repeating
  // within a test.
  std::function<Outcome(Ctx&)> call;
  const char* method;
  // Compared exactly, including a trailing question mark: "external?" and "tags" are different
  // expectations, and adding or dropping the mark fails the case.
  std::string target;        // under /api/client/v1/; {name} stands for an id of the scenario
  std::string body;          // exact text; empty: no body
  const char* content_type;  // nullptr: none
  bool authenticated;
  Reading reading;
  const char* normal_key;  // a key the normal answer has, nullptr: none checked
};

// Lets gtest print a failing parameter by its name instead of dumping its bytes.
std::ostream& operator<<(std::ostream& out, const OpCase& c) { return out << c.name; }

// Fills in the placeholders of a target or body, so "nodes/{file}/shares" becomes the path with
// the real file id. A placeholder missing from the table stays in the text and makes the
// comparison fail. The braces belong to each name, so "{file}" does not match inside
// "{peer_file}", and the braces of JSON bodies are left alone.
std::string expand(std::string text, const Scenario& ids) {
  const std::pair<const char*, const std::string*> names[] = {
      {"{me}", &ids.me},
      {"{peer}", &ids.peer},
      {"{file}", &ids.file},
      {"{folder}", &ids.folder},
      {"{target}", &ids.target},
      {"{trashed}", &ids.trashed},
      {"{peer_file}", &ids.peer_file},
      {"{tag}", &ids.tag},
      {"{share_out}", &ids.share_out},
      {"{share_in}", &ids.share_in},
      {"{link}", &ids.link},
      {"{approval}", &ids.approval},
      {"{comment}", &ids.comment},
      {"{ldap_group}", &ids.ldap_group},
      {"{ldap_share}", &ids.ldap_share},
      {"{counterparty}", &ids.counterparty},
      {"{notification}", &ids.notification},
      {"{conn}", &ids.conn},
  };
  for (const auto& [name, value] : names) {
    // Each search starts from the beginning and ends when the placeholder is gone, so repeated
    // ones are all replaced. It relies on no id containing its own placeholder, which would loop
    // forever.
    for (size_t at; (at = text.find(name)) != std::string::npos;) {
      text.replace(at, std::strlen(name), *value);
    }
  }
  return text;
}

// The rows may change the server freely, since the scenario is seeded anew for each test. Expected
// bodies have their keys in alphabetical order, because nlohmann::json sorts them: the rename body
// has "from" before "to". Query values are percent-encoded, so "/dir" appears as "%2Fdir".
// Optional arguments that are not given leave no trace, except where a default shows up, such as
// "limit=50" for department members.
const OpCase kCases[] = {
    // External storages.
    {"ExternalStorages", [](Ctx& c) { return of(run(external_storages(c.client))); }, "GET",
     "external?", "", nullptr, true, Reading::Strict, "items"},
    {"ExternalItems", [](Ctx& c) { return of(run(external_items(c.client, c.ids.conn, "/dir"))); },
     "GET", "external/{conn}/items?path=%2Fdir", "", nullptr, true, Reading::Strict, "items"},
    {"ExternalDownload",
     [](Ctx& c) {
       // Every call writes to the same file, so a later answer has to replace what an earlier one
       // left there.
       return of(run(external_download(c.client, c.ids.conn, "/a.txt", c.dir / "out.bin")));
     },
     "GET", "external/{conn}/content?path=%2Fa.txt", "", nullptr, true, Reading::Bytes, nullptr},
    {"ExternalUpload",
     [](Ctx& c) {
       // The file is written by the test before the first call, and its text must arrive unchanged
       // as the raw request body.
       return of(run(external_upload(c.client, c.ids.conn, "/new.txt", (c.dir / "up.txt").string())));
     },
     "PUT", "external/{conn}/content?path=%2Fnew.txt", kUploadText, "application/octet-stream",
     true, Reading::Lenient, "path"},
    {"ExternalMkdir", [](Ctx& c) { return of(run(external_mkdir(c.client, c.ids.conn, "/made"))); },
     "POST", "external/{conn}/folders?", R"({"path":"/made"})", "application/json", true,
     Reading::Lenient, "path"},
    {"ExternalRename",
     [](Ctx& c) { return of(run(external_rename(c.client, c.ids.conn, "/a.txt", "/c.txt"))); },
     "POST", "external/{conn}/rename?", R"({"from":"/a.txt","to":"/c.txt"})", "application/json",
     true, Reading::Lenient, "path"},
    {"ExternalDeleteRecursive",
     [](Ctx& c) { return of(run(external_delete(c.client, c.ids.conn, "/dir", true))); }, "DELETE",
     "external/{conn}/items?path=%2Fdir&recursive=true", "", nullptr, true, Reading::Nothing,
     nullptr},
    {"ExternalDeleteOne",
     [](Ctx& c) { return of(run(external_delete(c.client, c.ids.conn, "/a.txt", false))); },
     "DELETE", "external/{conn}/items?path=%2Fa.txt", "", nullptr, true, Reading::Nothing,
     nullptr},
    {"ExternalCopyToDrive",
     [](Ctx& c) { return of(run(external_copy_to_drive(c.client, c.ids.conn, "/a.txt"))); },
     "POST", "external/{conn}/copy-to-drive?", R"({"path":"/a.txt"})", "application/json", true,
     Reading::Lenient, "id"},

    // Shares and links.
    {"NodeShares", [](Ctx& c) { return of(run(node_shares(c.client, c.ids.file))); }, "GET",
     "nodes/{file}/shares", "", nullptr, true, Reading::Strict, "items"},
    {"AddShare", [](Ctx& c) { return of(run(add_share(c.client, c.ids.file, c.ids.peer, "editor"))); },
     "POST", "nodes/{file}/shares", R"({"recipient_id":"{peer}","role":"editor"})",
     "application/json", true, Reading::Lenient, "id"},
    {"UpdateShare",
     [](Ctx& c) { return of(run(update_share(c.client, c.ids.share_out, "commenter"))); }, "PATCH",
     "shares/{share_out}", R"({"role":"commenter"})", "application/json", true, Reading::Lenient,
     "role"},
    {"DeleteShare", [](Ctx& c) { return of(run(delete_share(c.client, c.ids.share_out))); },
     "DELETE", "shares/{share_out}", "", nullptr, true, Reading::Nothing, nullptr},
    {"DeclineShare", [](Ctx& c) { return of(run(decline_share(c.client, c.ids.share_in))); },
     "POST", "shares/{share_in}/decline", "{}", "application/json", true, Reading::Nothing,
     nullptr},
    {"OutgoingShares", [](Ctx& c) { return of(run(outgoing_shares(c.client))); }, "GET",
     "shares/outgoing", "", nullptr, true, Reading::Strict, "items"},
    {"RequestReshare",
     [](Ctx& c) {
       // The peer's file was shared with this user as a viewer, so the request asks for a wider
       // role on it.
       json body = {{"node_id", c.ids.peer_file}, {"role", "editor"}};
       return of(run(request_reshare(c.client, body)));
     },
     "POST", "reshare-requests?", R"({"node_id":"{peer_file}","role":"editor"})",
     "application/json", true, Reading::Lenient, "id"},
    {"SharePolicy", [](Ctx& c) { return of(run(share_policy(c.client))); }, "GET",
     "share-policy?", "", nullptr, true, Reading::Strict, nullptr},
    {"NodeLinks", [](Ctx& c) { return of(run(node_links(c.client, c.ids.file))); }, "GET",
     "nodes/{file}/links", "", nullptr, true, Reading::Strict, "items"},
    {"CreateLink",
     [](Ctx& c) {
       json body = {{"access", "view"}, {"name", "для всех"}};
       return of(run(create_link(c.client, c.ids.file, body)));
     },
     "POST", "nodes/{file}/links", R"({"access":"view","name":"для всех"})", "application/json",
     true, Reading::Lenient, "id"},
    {"UpdateLink",
     [](Ctx& c) {
       // Works on the first link from SetUp, the one made without an approval.
       json body = {{"name", "новое"}};
       return of(run(update_link(c.client, c.ids.link, body)));
     },
     "PATCH", "links/{link}?", R"({"name":"новое"})", "application/json", true, Reading::Lenient,
     "id"},
    {"DeleteLink", [](Ctx& c) { return of(run(delete_link(c.client, c.ids.link))); }, "DELETE",
     "links/{link}", "", nullptr, true, Reading::Nothing, nullptr},
    {"LinkSendEmail",
     [](Ctx& c) {
       json body = {{"to", "a@example.org"}};
       return of(run(link_send_email(c.client, c.ids.link, body)));
     },
     "POST", "links/{link}/email?", R"({"to":"a@example.org"})", "application/json", true,
     Reading::Lenient, "sent"},
    {"EnableLinkEmailCode",
     [](Ctx& c) {
       // json::array makes the single address a list for certain, without leaning on how nested
       // braces are read.
       json body = {{"allowed", json::array({"a@example.org"})}};
       return of(run(enable_link_email_code(c.client, c.ids.link, body)));
     },
     "PUT", "links/{link}/email-code?", R"({"allowed":["a@example.org"]})", "application/json",
     true, Reading::Lenient, "email_code"},
    {"DisableLinkEmailCode",
     [](Ctx& c) { return of(run(disable_link_email_code(c.client, c.ids.link))); }, "DELETE",
     "links/{link}/email-code?", "", nullptr, true, Reading::Lenient, "email_code"},
    {"LinkPolicy", [](Ctx& c) { return of(run(link_policy(c.client))); }, "GET", "link-policy", "",
     nullptr, true, Reading::Strict, nullptr},
    {"LinkOffers", [](Ctx& c) { return of(run(link_offers(c.client))); }, "GET", "link-offers?",
     "", nullptr, true, Reading::Strict, "items"},
    {"LinkApproval", [](Ctx& c) { return of(run(link_approval(c.client, c.ids.approval))); },
     "GET", "link-approvals/{approval}", "", nullptr, true, Reading::Strict, "status"},
    {"SendByMail",
     [](Ctx& c) {
       // The call takes a file id, not a link id, although the mode asks for a link.
       json body = {{"mode", "link"}, {"to", "a@example.org"}};
       return of(run(send_by_mail(c.client, c.ids.file, body)));
     },
     "POST", "nodes/{file}/send-by-mail?", R"({"mode":"link","to":"a@example.org"})",
     "application/json", true, Reading::Lenient, "sent"},

    // Directory.
    {"DirectorySearch",
     [](Ctx& c) { return of(run(directory_search(c.client, "Я", "user"))); }, "GET",
     "directory?q=%D0%AF&kind=user", "", nullptr, true, Reading::Strict, "items"},
    {"DirectoryDepartments", [](Ctx& c) { return of(run(directory_departments(c.client))); },
     "GET", "directory/departments", "", nullptr, true, Reading::Strict, "items"},
    {"DirectoryMembers",
     [](Ctx& c) { return of(run(directory_members(c.client, "/Отдел", std::nullopt))); }, "GET",
     "directory/members?path=%2F%D0%9E%D1%82%D0%B4%D0%B5%D0%BB&limit=50", "", nullptr, true,
     Reading::Strict, "items"},
    {"Counterparties", [](Ctx& c) { return of(run(counterparties(c.client, "Ромашка", 0))); },
     "GET", "counterparties?q=%D0%A0%D0%BE%D0%BC%D0%B0%D1%88%D0%BA%D0%B0&limit=50&offset=0", "",
     nullptr, true, Reading::Strict, "items"},
    {"CounterpartyRepresentatives",
     [](Ctx& c) { return of(run(counterparty_representatives(c.client, c.ids.counterparty))); },
     "GET", "counterparties/{counterparty}/representatives?", "", nullptr, true, Reading::Strict,
     "items"},
    {"LdapGroups", [](Ctx& c) { return of(run(ldap_groups(c.client, ""))); }, "GET",
     "ldap-groups?q=&limit=30", "", nullptr, true, Reading::Strict, "items"},
    {"LdapGroupMembers",
     [](Ctx& c) { return of(run(ldap_group_members(c.client, c.ids.ldap_group))); }, "GET",
     "ldap-groups/members?id={ldap_group}", "", nullptr, true, Reading::Strict, "items"},
    {"NodeLdapShares", [](Ctx& c) { return of(run(node_ldap_shares(c.client, c.ids.file))); },
     "GET", "nodes/{file}/ldap-shares?", "", nullptr, true, Reading::Strict, "items"},
    {"SyncLdapShare", [](Ctx& c) { return of(run(sync_ldap_share(c.client, c.ids.ldap_share))); },
     "POST", "ldap-shares/{ldap_share}/sync?", "", nullptr, true, Reading::Lenient, "synced_at"},
    {"DeleteLdapShare",
     [](Ctx& c) { return of(run(delete_ldap_share(c.client, c.ids.ldap_share))); }, "DELETE",
     "ldap-shares/{ldap_share}", "", nullptr, true, Reading::Nothing, nullptr},

    // Comments, tags, subscriptions, notifications, office.
    {"Tags", [](Ctx& c) { return of(run(tags(c.client))); }, "GET", "tags", "", nullptr, true,
     Reading::Strict, "items"},
    {"CreateTag", [](Ctx& c) { return of(run(create_tag(c.client, "срочно", std::nullopt))); },
     "POST", "tags", R"({"name":"срочно"})", "application/json", true, Reading::Strict, "id"},
    {"TagNodes", [](Ctx& c) { return of(run(tag_nodes(c.client, c.ids.tag, std::nullopt))); },
     "GET", "tags/{tag}/nodes", "", nullptr, true, Reading::Strict, "items"},
    {"NodeTags", [](Ctx& c) { return of(run(node_tags(c.client, c.ids.file))); }, "GET",
     "nodes/{file}/tags", "", nullptr, true, Reading::Strict, "items"},
    {"SetNodeTags",
     [](Ctx& c) { return of(run(set_node_tags(c.client, c.ids.file, {c.ids.tag}))); }, "PUT",
     "nodes/{file}/tags", R"({"tag_ids":["{tag}"]})", "application/json", true, Reading::Strict,
     "items"},
    {"Subscription", [](Ctx& c) { return of(run(subscription(c.client, c.ids.file))); }, "GET",
     "nodes/{file}/subscription", "", nullptr, true, Reading::Strict, "events"},
    {"SetSubscription",
     [](Ctx& c) { return of(run(set_subscription(c.client, c.ids.file, {"comment"}, {"push"}))); },
     "PUT", "nodes/{file}/subscription", R"({"channels":["push"],"events":["comment"]})",
     "application/json", true, Reading::Strict, "events"},
    {"Comments", [](Ctx& c) { return of(run(comments(c.client, c.ids.file, std::nullopt))); },
     "GET", "nodes/{file}/comments", "", nullptr, true, Reading::Strict, "items"},
    {"AddComment", [](Ctx& c) { return of(run(add_comment(c.client, c.ids.file, "текст"))); },
     "POST", "nodes/{file}/comments", R"({"text":"текст"})", "application/json", true,
     Reading::Strict, "id"},
    {"EditComment", [](Ctx& c) { return of(run(edit_comment(c.client, c.ids.comment, "правка"))); },
     "PATCH", "comments/{comment}", R"({"text":"правка"})", "application/json", true,
     Reading::Strict, "text"},
    {"DeleteComment", [](Ctx& c) { return of(run(delete_comment(c.client, c.ids.comment))); },
     "DELETE", "comments/{comment}", "", nullptr, true, Reading::Nothing, nullptr},
    {"Notifications", [](Ctx& c) { return of(run(notifications(c.client))); }, "GET",
     "notifications", "", nullptr, true, Reading::Strict, "items"},
    {"MarkNotificationsRead",
     [](Ctx& c) {
       // With false as the last argument, only the listed ids go into the body.
       return of(run(mark_notifications_read(c.client, {c.ids.notification}, false)));
     },
     "POST", "notifications/read", R"({"ids":["{notification}"]})", "application/json", true,
     Reading::Lenient, "updated"},
    {"OfficeSession", [](Ctx& c) { return of(run(office_session(c.client, c.ids.file, "view"))); },
     "POST", "nodes/{file}/office-session", R"({"mode":"view"})", "application/json", true,
     Reading::Strict, "url"},

    // Storages, versions, trash, copies, usage, policy, server time.
    {"Storages", [](Ctx& c) { return of(run(storages(c.client))); }, "GET", "storages", "",
     nullptr, true, Reading::Strict, "items"},
    {"Versions", [](Ctx& c) { return of(run(versions(c.client, c.ids.file))); }, "GET",
     "nodes/{file}/versions", "", nullptr, true, Reading::Strict, "items"},
    {"RestoreFromTrash", [](Ctx& c) { return of(run(restore_from_trash(c.client, c.ids.trashed))); },
     "POST", "trash/{trashed}/restore", "{}", "application/json", true, Reading::Strict, "id"},
    {"CopyNode",
     [](Ctx& c) {
       // The absent argument adds no key: the body has only the conflict rule and the target
       // folder.
       return of(run(copy_node(c.client, c.ids.file, c.ids.target, std::nullopt,
                               api::OnConflict::Rename)));
     },
     "POST", "nodes/{file}/copy", R"({"on_conflict":"rename","parent_id":"{target}"})",
     "application/json", true, Reading::Strict, "id"},
    {"Usage", [](Ctx& c) { return of(run(usage(c.client))); }, "GET", "me/usage", "", nullptr,
     true, Reading::Strict, nullptr},
    {"Policy", [](Ctx& c) { return of(run(policy(c.client))); }, "GET", "policy", "", nullptr,
     true, Reading::Strict, nullptr},
    {"ServerInfoWithDate",
     [](Ctx& c) { return of(run(server_info_with_date(c.client, std::nullopt))); }, "GET",
     "server-info", "", nullptr, false, Reading::Strict, "product"},
};

// Joins the seeded server and signed-in clients with the table row, so SetUp runs in full before
// each row.
class OpsSocialTable : public OpsServerTest, public ::testing::WithParamInterface<OpCase> {};

// One scripted kind of answer and how each reading takes it.
struct Scripted {
  // Shown by SCOPED_TRACE, so a failure tells which kind of answer caused it.
  const char* what;
  json answer;
  // The number of bytes a download must report and leave on disk for this answer.
  uint64_t body_size;
};

// Makes the call four times: first against the server's real answer, checking the request in
// detail, then against an empty, a 204 and a non-JSON answer, checking only how each is read.
TEST_P(OpsSocialTable, SendsAndReads) {
  const OpCase& c = GetParam();
  test::TempDir dir;
  // Written for every row, though only the upload reads it, which keeps the body free of special
  // cases.
  test::write_file(dir.path() / "up.txt", kUploadText);
  Ctx ctx{*client, ids, dir.path()};
  const std::string path_prefix = "/api/client/v1/";
  const std::string target = path_prefix + expand(c.target, ids);
  // Scripts are registered by path without the query: "external/{conn}/items?path=%2Fdir" is cut
  // after "items". Without a question mark find gives npos, and substr then keeps the whole
  // target.
  const std::string raw_path = target.substr(0, target.find('?'));

  // The normal answer of the server.
  Outcome normal = c.call(ctx);
  // Fatal, because the checks below would only report the consequences of a failed call.
  ASSERT_FALSE(normal.error) << normal.error->display();
  // Exactly one request is expected, so a hidden retry or extra lookup fails the test. Reading the
  // log also empties it, which is why the final count is 3 and not 4.
  auto log = control().requests();
  ASSERT_EQ(log.size(), 1u);
  const Logged& sent = log[0];
  EXPECT_EQ(sent.method, c.method);
  EXPECT_EQ(sent.target, target);
  // The ids are filled in here as well, since bodies such as the one of AddShare carry them. An
  // empty expectation means that no body may be sent.
  EXPECT_EQ(sent.body, expand(c.body, ids));
  if (c.content_type) {
    EXPECT_EQ(sent.header("Content-Type"), c.content_type);
    // The count guards against the header being sent twice, which comparing one value would not
    // reveal.
    EXPECT_EQ(sent.header_count("Content-Type"), 1u);
  } else {
    // Holds for a POST without a body too, as in SyncLdapShare, whereas DeclineShare sends "{}"
    // and so needs a type.
    EXPECT_EQ(sent.header_count("Content-Type"), 0u);
  }
  // Signed-in calls carry the token and the device id together. The server info call must carry
  // neither, even though this client is signed in.
  if (c.authenticated) {
    EXPECT_EQ(sent.header("Authorization"), "Bearer " + access_token(*client));
    EXPECT_EQ(sent.header("x-bm-device"), kDeviceId);
  } else {
    EXPECT_EQ(sent.header_count("Authorization"), 0u);
    EXPECT_EQ(sent.header_count("x-bm-device"), 0u);
  }
  switch (c.reading) {
    case Reading::Nothing:
      EXPECT_TRUE(normal.nothing);
      break;
    case Reading::Bytes:
      // "hello external", the seeded content of "/a.txt", is 14 bytes long. The reported count and
      // the file's content are both checked, since either could be wrong alone.
      EXPECT_EQ(normal.value, 14u);
      EXPECT_EQ(test::read_file(dir.path() / "out.bin"), "hello external");
      break;
    // Strict and lenient operations are alike here: a normal answer must give JSON that is not
    // null. They part only on the scripted answers below.
    default:
      EXPECT_FALSE(normal.value.is_null());
      if (c.normal_key) {
        EXPECT_TRUE(normal.value.contains(c.normal_key)) << normal.value.dump();
      }
  }

  // size() counts bytes, not letters: the three Cyrillic letters take two bytes each, so the text
  // is 6 + 6 + 7 = 19 bytes long.
  const std::string not_json = "<html>нет</html>";
  const Scripted scripted[] = {
      {"empty", {{"status", 200}, {"body", ""}}, 0},
      {"204", {{"status", 204}}, 0},
      {"not JSON",
       {{"status", 200}, {"body", not_json}, {"headers", {{"Content-Type", "text/html"}}}},
       not_json.size()},
  };
  for (const auto& s : scripted) {
    SCOPED_TRACE(s.what);
    // The scripted answer stands in for the real one, so a delete can be repeated although the
    // first call already removed its object. The script is registered right before the call that
    // uses it.
    control().script(c.method, raw_path, s.answer);
    Outcome got = c.call(ctx);
    switch (c.reading) {
      case Reading::Strict:
        // A success status is not enough for a strict operation: a body it cannot read must
        // surface as a Contract error and not as an empty result.
        ASSERT_TRUE(got.error) << got.value.dump();
        EXPECT_EQ(got.error->kind(), Kind::Contract) << got.error->display();
        break;
      case Reading::Lenient:
        ASSERT_FALSE(got.error) << got.error->display();
        // Null tells the caller that the action succeeded but brought no usable details.
        EXPECT_TRUE(got.value.is_null()) << got.value.dump();
        break;
      case Reading::Nothing:
        ASSERT_FALSE(got.error) << got.error->display();
        EXPECT_TRUE(got.nothing);
        break;
      case Reading::Bytes:
        ASSERT_FALSE(got.error) << got.error->display();
        // A download takes any body as content, HTML included. For the empty and 204 answers the
        // file must shrink to 0 bytes, which shows that the 14 bytes of the first download are
        // gone.
        EXPECT_EQ(got.value, s.body_size);
        EXPECT_EQ(fs::file_size(dir.path() / "out.bin"), s.body_size);
        break;
    }
  }
  // Each scripted answer was used by exactly one request, none left over.
  EXPECT_EQ(control().requests().size(), 3u);
  // An unused script would mean that the method or path of a request did not match, so the real
  // server had answered instead.
  EXPECT_TRUE(control().call("GET", "/script")["scripts"].empty());
}

// Names each test after its row, as in Ops/OpsSocialTable.SendsAndReads/Tags. gtest requires these
// names to be unique and made of letters, digits and underscores, so a row's name must be too.
INSTANTIATE_TEST_SUITE_P(Ops, OpsSocialTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bm::client
