// The node operation commands through bm_call against the devserver: the
// order of the argument checks, the request bodies and headers that reached
// the server and the replies.

#include <gtest/gtest.h>

#include "client/ops/nodes.h"
#include "core/commands/cmd_rows.h"
#include "core/support/run.h"

namespace bm::test {
namespace {

using Json = nlohmann::json;

// The body of the only request of the row, as JSON.
Json body_json(InstanceFixture& d) {
  // Records a failure but carries on, so the empty list is handled on the next line, where null is
  // returned and compares unequal to the expected object.
  EXPECT_EQ(d.last_sent.size(), 1u);
  if (d.last_sent.empty()) return nullptr;
  // The last argument turns exceptions off: a body that is not JSON gives a discarded value, which
  // equals nothing, so the caller's comparison fails. Comparing parsed values also means that key
  // order does not matter to the callers.
  return Json::parse(d.last_sent[0].body, nullptr, false);
}

// The reply is the node the server holds now, as its node map, byte for byte.
void is_node_now(InstanceFixture& d, const std::string& reply) {
  // Takes the id from the reply, so it works for nodes the command has just created as well as for
  // changed ones. It must run while the server still holds the node in the state the reply
  // describes.
  auto r = Json::parse(reply);
  // ASSERT returns from this helper alone, not from the test, and requires it to return void. It
  // keeps the lookup below from running on an error reply that has no node.
  ASSERT_EQ(r["ok"], true) << reply;
  // Reads the node again through the fixture's own client, not through bm_call, so the expected
  // value does not come from the command under test.
  auto fresh = test::run(client::node(d.drive().client(), r["result"]["id"].get<std::string>()));
  ASSERT_TRUE(fresh) << fresh.error().display();
  // Compares text, so a key the command added, dropped or wrote in another form shows up as a
  // difference.
  EXPECT_EQ(reply, ok_reply(fresh->serialize().dump()));
}

TEST(CmdNodes, Table) {
  // The file a.txt gets two versions so that a page of one leaves something over in the
  // node_versions row. b.txt is there to be deleted, and dest receives the moves, copies and
  // shortcuts.
  InstanceFixture d(
      Json{{"folders", {"docs", "dest"}},
           {"files", {{"docs/a.txt", {{"versions", {"v1", "v2"}}}}, {"docs/b.txt", "b"}}}});
  ASSERT_TRUE(d.ok()) << d.error();
  const std::string a = "{/docs/a.txt}";
  // The rows share one server and change it as they go. b.txt has to survive the stale etag row to
  // be deleted by the next, and the version id used by version_restore comes from the
  // node_versions row. a.txt is renamed on the way, yet later rows still name it by its seeded
  // path, which keeps standing for the same id.
  std::vector<Row> rows = {
      // The storage first, then the arguments in the order each command reads them.
      {"an unknown storage before every missing argument",
       {{"cmd", "create_folder"}, {"storage_key", "x"}},
       {},
       message_reply("хранилище x не добавлено")},
      {"create_folder without both",
       {{"cmd", "create_folder"}},
       {},
       message_reply("нужен parent_id")},
      {"create_folder without name",
       {{"cmd", "create_folder"}, {"parent_id", "{/docs}"}},
       {},
       message_reply("нужно name")},
      {"create_folder with the empty name is sent",
       {{"cmd", "create_folder"}, {"parent_id", "{/docs}"}, {"name", ""}},
       {"POST " + kApi + "/nodes"},
       "",
       {},
       [](InstanceFixture& d, const std::string&) {
         // An empty name counts as given and is left to the server, unlike an absent one, which
         // the command refuses. on_conflict is not in the request; the command adds "rename"
         // itself.
         EXPECT_EQ(
             body_json(d),
             (Json{{"parent_id", d.node_id("/docs")}, {"name", ""}, {"on_conflict", "rename"}}));
       }},
      {"create_folder answers the folder made",
       {{"cmd", "create_folder"}, {"parent_id", "{/docs}"}, {"name", "new"}},
       {"POST " + kApi + "/nodes"},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         EXPECT_EQ(
             body_json(d),
             (Json{{"parent_id", d.node_id("/docs")}, {"name", "new"}, {"on_conflict", "rename"}}));
         // The reply must be the complete new folder as the server holds it, not just its id or
         // name.
         is_node_now(d, reply);
       }},
      {"delete_node without node_id", {{"cmd", "delete_node"}}, {}, message_reply("нужен node_id")},
      {"delete_node with an etag sends it unchanged as If-Match",
       {{"cmd", "delete_node"}, {"node_id", "{/docs/b.txt}"}, {"etag", "stale"}},
       {"DELETE " + kApi + "/nodes/{/docs/b.txt}"},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         // value_or("-") turns an absent header into a plain mismatch. The etag is sent without
         // added quotes, so a caller must pass it in the form the server expects.
         EXPECT_EQ(d.last_sent.at(0).header("If-Match").value_or("-"), "stale");
         // The server refuses the stale etag, which is what leaves b.txt in place for the next
         // row.
         EXPECT_EQ(Json::parse(reply)["code"], "precondition_failed");
       }},
      {"delete_node without etag sends no If-Match and answers the given id",
       {{"cmd", "delete_node"}, {"node_id", "{/docs/b.txt}"}},
       {"DELETE " + kApi + "/nodes/{/docs/b.txt}"},
       ok_reply("{\"deleted\":\"{/docs/b.txt}\"}"),
       {},
       [](InstanceFixture& d, const std::string&) {
         // Without an etag the deletion is unconditional: no header is made up, so the server has
         // nothing to compare.
         EXPECT_FALSE(d.last_sent.at(0).header("If-Match"));
       }},
      {"delete_node with the empty id is sent",
       {{"cmd", "delete_node"}, {"node_id", ""}},
       {"DELETE " + kApi + "/nodes/"},
       ""},
      {"rename_node without node_id",
       {{"cmd", "rename_node"}, {"name", "x"}},
       {},
       message_reply("нужен node_id")},
      {"rename_node with name as a number and no parent",
       {{"cmd", "rename_node"}, {"node_id", a}, {"name", 4}},
       {},
       message_reply("нужно name или parent_id")},
      {"rename_node with only a name",
       {{"cmd", "rename_node"}, {"node_id", a}, {"name", "c.txt"}},
       {"PATCH " + kApi + "/nodes/" + a},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         // Only the name goes out. An absent parent_id is left out and not sent as null or empty,
         // so the request says nothing about moving the node.
         EXPECT_EQ(body_json(d), (Json{{"name", "c.txt"}, {"on_conflict", "rename"}}));
         EXPECT_FALSE(d.last_sent.at(0).header("If-Match"));
         is_node_now(d, reply);
       }},
      {"rename_node with only a parent moves and keeps the name",
       {{"cmd", "rename_node"}, {"node_id", a}, {"parent_id", "{/dest}"}, {"etag", "\"e\""}},
       {"PATCH " + kApi + "/nodes/" + a},
       "",
       {},
       [](InstanceFixture& d, const std::string&) {
         // The mirror case: with only a parent given, the body has no name key.
         EXPECT_EQ(body_json(d),
                   (Json{{"parent_id", d.node_id("/dest")}, {"on_conflict", "rename"}}));
         // The quotes here are part of the value and arrive untouched; together with the unquoted
         // "stale" above this shows that the command neither adds nor strips them.
         EXPECT_EQ(d.last_sent.at(0).header("If-Match").value_or("-"), "\"e\"");
       }},
      {"rename_node with the empty name renames to it",
       {{"cmd", "rename_node"}, {"node_id", a}, {"name", ""}, {"parent_id", "{/docs}"}},
       {"PATCH " + kApi + "/nodes/" + a},
       "",
       {},
       [](InstanceFixture& d, const std::string&) {
         // The empty name still goes into the body beside the parent. What counts is that the name
         // is a text, not that it has content: the number 4 in an earlier row was treated as no
         // name.
         EXPECT_EQ(
             body_json(d),
             (Json{{"name", ""}, {"parent_id", d.node_id("/docs")}, {"on_conflict", "rename"}}));
       }},
      {"copy_node without both asks for parent_id first",
       {{"cmd", "copy_node"}},
       {},
       message_reply("нужен parent_id")},
      {"copy_node with the empty node_id",
       {{"cmd", "copy_node"}, {"parent_id", "{/dest}"}, {"node_id", ""}},
       {},
       message_reply("нужен node_id")},
      {"copy_node answers the copy",
       {{"cmd", "copy_node"}, {"parent_id", "{/dest}"}, {"node_id", "{/docs/a.txt}"}},
       {"POST " + kApi + "/nodes/{/docs/a.txt}/copy"},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         // The source node is named in the path only; the body carries the target folder and the
         // added on_conflict.
         EXPECT_EQ(body_json(d),
                   (Json{{"parent_id", d.node_id("/dest")}, {"on_conflict", "rename"}}));
         // Follows the id in the reply, so it is the returned node that is looked up, not the
         // source.
         is_node_now(d, reply);
       }},
      {"shortcut_create with a name",
       {{"cmd", "shortcut_create"},
        {"parent_id", "{/dest}"},
        {"node_id", "{/docs}"},
        {"name", "ярлык"}},
       {"POST " + kApi + "/nodes/{/docs}/shortcuts"},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         // The name is passed on as given, non-ASCII letters included. The node in the path is the
         // target of the shortcut, and parent_id is the folder that receives it.
         EXPECT_EQ(body_json(d), (Json{{"parent_id", d.node_id("/dest")},
                                       {"name", "ярлык"},
                                       {"on_conflict", "rename"}}));
         is_node_now(d, reply);
       }},
      {"shortcut_create without parent",
       {{"cmd", "shortcut_create"}, {"parent_id", ""}},
       {},
       message_reply("нужен parent_id")},
      {"node_versions with the empty id",
       {{"cmd", "node_versions"}, {"node_id", ""}},
       {},
       message_reply("нужен node_id")},
      {"node_versions answers only the items of the first page",
       {{"cmd", "node_versions"}, {"node_id", a}},
       {"GET " + kApi + "/nodes/" + a + "/versions"},
       "",
       [](InstanceFixture& d) {
         // Limits pages to one item. With two versions on the server the list then spans more than
         // one page, so a command that followed the pages or passed a cursor on would be noticed.
         d.drive().settings({{"force_page_size", 1}});
       },
       [](InstanceFixture& d, const std::string& reply) {
         // Lifts the limit first, before the ASSERT below can leave the callback, so that a
         // failure here does not change the paging for later rows.
         d.drive().settings({{"force_page_size", nullptr}});
         auto r = Json::parse(reply)["result"];
         // Counts the keys of the result, not the versions: items must be the only one.
         EXPECT_EQ(r.size(), 1u) << "only items, no cursor";
         ASSERT_EQ(r["items"].size(), 1u);
         // Kept as {$version} for the version_restore rows, which cannot run without it.
         d.vars["version"] = r["items"][0]["version_id"];
       }},
      {"version_restore without version_id",
       {{"cmd", "version_restore"}, {"node_id", a}},
       {},
       message_reply("нужен version_id")},
      {"version_restore with an etag",
       {{"cmd", "version_restore"}, {"node_id", a}, {"version_id", "{$version}"}, {"etag", "nope"}},
       {"POST " + kApi + "/nodes/" + a + "/versions/{$version}/restore"},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         // The row has no setup: the etag simply matches nothing on the server, which answers with
         // the refusal checked next. The restore itself is left to the following row.
         EXPECT_EQ(d.last_sent.at(0).header("If-Match").value_or("-"), "nope");
         EXPECT_EQ(Json::parse(reply)["code"], "precondition_failed");
       }},
      {"version_restore answers the node",
       {{"cmd", "version_restore"}, {"node_id", a}, {"version_id", "{$version}"}},
       {"POST " + kApi + "/nodes/" + a + "/versions/{$version}/restore"},
       "",
       {},
       is_node_now},
      {"favorite_set without node_id",
       {{"cmd", "favorite_set"}},
       {},
       message_reply("нужен node_id")},
      {"favorite_set without on marks",
       {{"cmd", "favorite_set"}, {"node_id", a}},
       {"PUT " + kApi + "/nodes/" + a + "/favorite"},
       ok_reply("{\"favorite\":true,\"ok\":true}")},
      {"favorite_set with on as the text false marks",
       {{"cmd", "favorite_set"}, {"node_id", a}, {"on", "false"}},
       {"PUT " + kApi + "/nodes/" + a + "/favorite"},
       ok_reply("{\"favorite\":true,\"ok\":true}")},
      {"favorite_set with on false unmarks",
       {{"cmd", "favorite_set"}, {"node_id", a}, {"on", false}},
       {"DELETE " + kApi + "/nodes/" + a + "/favorite"},
       ok_reply("{\"favorite\":false,\"ok\":true}")},
      {"office_session without id",
       {{"cmd", "office_session"}, {"node_id", a}},
       {},
       message_reply("нет id")},
      {"office_session without mode asks for view",
       {{"cmd", "office_session"}, {"id", a}},
       {"POST " + kApi + "/nodes/" + a + "/office-session"},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         // The mode is filled in by the command, as the request had none; "view" is the choice
         // when the caller does not ask to edit.
         EXPECT_EQ(body_json(d), (Json{{"mode", "view"}}));
         auto r = Json::parse(reply)["result"];
         // Exactly url and expires_at are expected. Their values are checked by type only, since
         // they come from the devserver here; the next row scripts them and compares the whole
         // text.
         EXPECT_EQ(r.size(), 2u);
         EXPECT_TRUE(r["url"].is_string());
         EXPECT_TRUE(r["expires_at"].is_string());
       }},
      {"office_session passes the mode",
       {{"cmd", "office_session"}, {"id", a}, {"mode", "edit"}},
       {"POST " + kApi + "/nodes/" + a + "/office-session"},
       ok_reply("{\"expires_at\":\"2030-01-01T00:00:00Z\",\"url\":\"https://office/x\"}"),
       [](InstanceFixture& d) {
         // Scripted so that the reply has fixed values to compare. The path needs the real id, and
         // the method and path must match the request the command sends for the answer to be used.
         d.script(
             {{"method", "POST"},
              {"path", kApi + "/nodes/" + d.node_id("/docs/a.txt") + "/office-session"},
              {"body", {{"url", "https://office/x"}, {"expires_at", "2030-01-01T00:00:00Z"}}}});
       },
       [](InstanceFixture& d, const std::string&) {
         EXPECT_EQ(body_json(d), (Json{{"mode", "edit"}}));
       }},
  };
  // Runs the rows in the order written, which the stored version id and the deletion of b.txt
  // depend on.
  run_rows(d, rows);
}

}  // namespace
}  // namespace bm::test
