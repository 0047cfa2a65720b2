// The trash commands through bm_call against the devserver.

#include <gtest/gtest.h>

#include "client/ops/nodes.h"
#include "core/commands/cmd_rows.h"
#include "core/support/run.h"

namespace bm::test {
namespace {

using Json = nlohmann::json;

// Moves a seeded node to the trash, outside the command road.
void trash(InstanceFixture& d, const std::string& path) {
  // ASSERT_TRUE leaves only this helper, not its caller: after a failed delete the row continues
  // and fails at its own checks.
  auto done = test::run(client::delete_node(d.drive().client(), d.node_id(path), std::nullopt));
  ASSERT_TRUE(done) << done.error().display();
}

TEST(CmdTrash, Table) {
  InstanceFixture d(
      Json{{"folders", {"docs"}}, {"files", {{"docs/a.txt", "a"}, {"docs/b.txt", "b"}}}});
  ASSERT_TRUE(d.ok()) << d.error();
  // The rows share one instance and depend on their order. The empty listing has to run before
  // anything is trashed; the next row trashes both files and stores their ids, and the restore and
  // delete rows below use them as {$a} and {$b}.
  std::vector<Row> rows = {
      {"an unknown storage comes before the missing node_id",
       {{"cmd", "trash_restore"}, {"storage_key", "nope"}},
       {},
       message_reply("хранилище nope не добавлено")},
      {"trash_restore without node_id",
       {{"cmd", "trash_restore"}},
       {},
       message_reply("нужен node_id")},
      {"trash_delete with node_id as a number",
       {{"cmd", "trash_delete"}, {"node_id", 1}},
       {},
       message_reply("нужен node_id")},
      {"trash_list of an empty trash",
       {{"cmd", "trash_list"}},
       {"GET " + kApi + "/trash?"},
       ok_reply("{\"items\":[],\"next_cursor\":null}")},
      {"trash_list with a cursor given as a number sends none",
       {{"cmd", "trash_list"}, {"cursor", 3}},
       {"GET " + kApi + "/trash?"},
       "",
       [](InstanceFixture& d) {
         // The order matters: b.txt goes last and so is expected as the first item. These deletes
         // are not among the row's expected requests, which name only the listing.
         trash(d, "/docs/a.txt");
         trash(d, "/docs/b.txt");
       },
       [](InstanceFixture& d, const std::string& reply) {
         auto r = Json::parse(reply)["result"];
         // Guards the indexing below. If the count is wrong, the lambda returns before the ids are
         // stored, and the later rows that use them fail too.
         ASSERT_EQ(r["items"].size(), 2u);
         EXPECT_EQ(r["next_cursor"], nullptr);
         // The server lists the latest deletion first.
         EXPECT_EQ(r["items"][0]["name"], "b.txt");
         d.vars["b"] = r["items"][0]["id"];
         d.vars["a"] = r["items"][1]["id"];
       }},
      {"trash_list with a cursor",
       {{"cmd", "trash_list"}, {"cursor", "zz"}},
       {"GET " + kApi + "/trash?cursor=zz"},
       ""},
      {"trash_restore answers the restored node",
       {{"cmd", "trash_restore"}, {"node_id", "{$a}"}},
       {"POST " + kApi + "/trash/{$a}/restore"},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         // Reads the node again from the server and compares its serialized form with the full
         // reply text, so a missing field, a stale value or a different key order fails the row.
         auto fresh = test::run(client::node(
             d.drive().client(), Json::parse(reply)["result"]["id"].get<std::string>()));
         ASSERT_TRUE(fresh);
         EXPECT_EQ(reply, ok_reply(fresh->serialize().dump()));
         // The restore sends an empty JSON object, not an empty body. The extra read above does
         // not disturb this, because last_sent holds only the row's own requests.
         EXPECT_EQ(d.last_sent.at(0).body, "{}");
       }},
      {"trash_delete answers ok once the server deleted",
       {{"cmd", "trash_delete"}, {"node_id", "{$b}"}},
       {"DELETE " + kApi + "/trash/{$b}"},
       ok_reply("{\"ok\":true}")},
      {"trash_delete of a node no longer there is the server's refusal",
       {{"cmd", "trash_delete"}, {"node_id", "{$b}"}},
       {"DELETE " + kApi + "/trash/{$b}"},
       "",
       {},
       [](InstanceFixture&, const std::string& reply) {
         // {$b} still holds the id deleted by the row before. Only the flag and the code are
         // compared, so the wording of the refusal is free to change.
         auto r = Json::parse(reply);
         EXPECT_EQ(r["ok"], false);
         EXPECT_EQ(r["code"], "not_found");
       }},
      {"trash_delete with the empty id goes to the server",
       {{"cmd", "trash_delete"}, {"node_id", ""}},
       {"DELETE " + kApi + "/trash/"},
       ""},
      {"trash_empty answered 204 replies null",
       {{"cmd", "trash_empty"}},
       {"DELETE " + kApi + "/trash"},
       ok_reply("null"),
       [](InstanceFixture& d) {
         // The trash_empty rows script the server's answer themselves, so their replies do not
         // depend on what the earlier rows left in the trash.
         d.script({{"method", "DELETE"}, {"path", kApi + "/trash"}, {"status", 204}});
       }},
      {"trash_empty passes the server's object on",
       {{"cmd", "trash_empty"}},
       {"DELETE " + kApi + "/trash"},
       ok_reply("{\"deleted\":3,\"failed\":0,\"x\":[1]}"),
       [](InstanceFixture& d) {
         // The key x and its array must survive, which shows that the reply is not limited to the
         // two counters. The expected text has the keys in alphabetical order because Json sorts
         // them, whatever order they are written in here.
         d.script({{"method", "DELETE"},
                   {"path", kApi + "/trash"},
                   {"body", {{"x", {1}}, {"failed", 0}, {"deleted", 3}}}});
       }},
      {"trash_empty answered with text replies null",
       {{"cmd", "trash_empty"}},
       {"DELETE " + kApi + "/trash"},
       ok_reply("null"),
       [](InstanceFixture& d) {
         // A string is valid JSON but not an object, so the text is not passed on; the command
         // still succeeds, with null as its result.
         d.script({{"method", "DELETE"}, {"path", kApi + "/trash"}, {"body", "done"}});
       }},
  };
  run_rows(d, rows);
}

}  // namespace
}  // namespace bm::test
