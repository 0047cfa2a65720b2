// nodes_bulk through bm_call: the bulk endpoint (chunks of 100, summed
// counters, the copy retry on "409") and the node-by-node road, chosen by the
// server's contract version. The devserver has no bulk route, so its answers
// are scripted; the node-by-node requests reach the real routes.

#include <gtest/gtest.h>

#include "commands/bulk_version.h"
#include "core/commands/cmd_rows.h"
#include "core/support/run.h"
#include "instance/storage_entry.h"
#include "runtime/async_lock.h"

namespace bm::test {
namespace {

using Json = nlohmann::json;

// The server information the storage keeps, as the branding refresh would
// store it; null removes it.
std::function<void(InstanceFixture&)> contract(std::optional<std::string> version,
                                               bool known = true) {
  // The setup runs only when the returned function is called, after contract() has returned, so it
  // captures both parameters by value.
  return [version, known](InstanceFixture& d) {
    auto entry = d.entry("main");
    ASSERT_TRUE(entry);
    // This coroutine captures entry, version and known by reference, so it must finish inside this
    // call, while they still exist.
    auto set = [&]() -> boost::asio::awaitable<bool> {
      // The write lock is awaited and stays in held until the coroutine returns, so the
      // information changes under the lock.
      auto held = co_await entry->server_info.write();
      if (!known) {
        // No information at all is a different state from information without a version: known =
        // false gives the first, known with nullopt the second. The row that refuses tags needs
        // the first.
        held->reset();
        co_return true;
      }
      api::ServerInfo info;
      info.contract_version = version;
      *held = info;
      co_return true;
    };
    test::run(set());
  };
}

// Sets the contract and queues scripted bulk answers.
std::function<void(InstanceFixture&)> bulk(std::string version, std::vector<Json> answers) {
  // The version goes in before the answers are queued. Answers are queued in list order, one for
  // each expected bulk request, so a row with three chunks passes three.
  return [version, answers](InstanceFixture& d) {
    contract(version)(d);
    for (const auto& a : answers) {
      Json script = {{"method", "POST"}, {"path", kApi + "/nodes/bulk"}};
      // An answer with a "status" key is read as an envelope of status and body; any other JSON is
      // the body itself, and no status is scripted. A plain answer therefore can't have a
      // top-level "status" field of its own.
      if (a.contains("status")) {
        script["status"] = a["status"];
        script["body"] = a["body"];
      } else {
        script["body"] = a;
      }
      // Placeholders are filled in the dumped text, so they work at any depth: "{/docs/c.txt}"
      // inside a results entry becomes that node's id. It has to happen here, because the ids are
      // known only once there is a fixture.
      d.script(Json::parse(fill(d, script.dump())));
    }
  };
}

std::vector<Json> bodies(InstanceFixture& d) {
  std::vector<Json> out;
  // Parsing without exceptions turns an empty or broken body into a discarded value, so the list
  // keeps the same positions as last_sent and a bad body shows up as a failed comparison.
  for (const auto& r : d.last_sent) out.push_back(Json::parse(r.body, nullptr, false));
  return out;
}

std::vector<std::string> ids(int from, int to) {
  std::vector<std::string> out;
  // The range is half-open: ids(100, 200) gives n100 to n199, exactly the second chunk of ids(0,
  // 250).
  for (int i = from; i < to; ++i) out.push_back("n" + std::to_string(i));
  return out;
}

TEST(CmdBulk, VersionTests) {
  struct Case {
    std::optional<std::string> version;
    bool at_17;
    bool at_19;
  };
  // A pre-release ranks below its own release: 1.19.0-alpha misses 1.19 but still passes 1.17,
  // while 1.17.0-rc.1 misses both. Build metadata doesn't lower a version. "1", "1.19" and
  // "01.19.0" are not full three-part versions without leading zeros, so they fail both tests,
  // just like no version.
  std::vector<Case> cases = {
      {std::nullopt, false, false},  {"1", false, false},           {"1.16.9", false, false},
      {"1.17.0-rc.1", false, false}, {"1.17.0", true, false},       {"1.17.0+build.5", true, false},
      {"1.18.12", true, false},      {"1.19.0-alpha", true, false}, {"1.19.0", true, true},
      {"2.0.0", true, true},         {"01.19.0", false, false},     {"1.19", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version.value_or("(none)"));
    EXPECT_EQ(version_at_least_1_17(c.version), c.at_17);
    EXPECT_EQ(version_at_least_1_19(c.version), c.at_19);
  }
}

TEST(CmdBulk, Table) {
  // One fixture serves the whole table, so the order of rows matters: a copy made by one row is
  // moved by the next.
  InstanceFixture d(
      Json{{"folders", {"docs", "dest", "other"}},
           {"files", {{"docs/a.txt", "a"}, {"docs/b.txt", "b"}, {"docs/c.txt", "c"}}}});
  ASSERT_TRUE(d.ok()) << d.error();
  const std::string bulk_url = "POST " + kApi + "/nodes/bulk";
  // The braces are placeholders for node ids, which the server gives out and the table can't know
  // in advance.
  const Json a = "{/docs/a.txt}", b = "{/docs/b.txt}", c = "{/docs/c.txt}";
  // A row holds its name, the command, the requests expected in order, the expected reply, then an
  // optional setup and an optional check. Where the reply is "", it contains ids made by the
  // server, and the check takes the reply apart instead. Ids that are not texts are dropped before
  // any request: in the row with a, "missing", 7 and b only three requests go out, and 7 appears
  // in neither counter.
  std::vector<Row> rows = {
      {"an unknown storage comes first",
       {{"cmd", "nodes_bulk"}, {"storage_key", "q"}},
       {},
       message_reply("хранилище q не добавлено")},
      {"without op", {{"cmd", "nodes_bulk"}, {"ids", {"x"}}}, {}, message_reply("нужен op")},
      {"with the empty op", {{"cmd", "nodes_bulk"}, {"op", ""}}, {}, message_reply("нужен op")},
      {"ids of numbers only",
       {{"cmd", "nodes_bulk"}, {"op", "trash"}, {"ids", {1, 2}}},
       {},
       message_reply("Ничего не выбрано")},
      {"without server information tags are refused",
       {{"cmd", "nodes_bulk"}, {"op", "tag"}, {"ids", {"x"}}, {"tag_add", {"t"}}},
       {},
       message_reply("Сервер пока не поддерживает теги"),
       contract(std::nullopt, false)},
      {"node by node an op in capitals is unknown",
       {{"cmd", "nodes_bulk"}, {"op", "Trash"}, {"ids", {"x"}}},
       {},
       message_reply("Неизвестная операция"),
       contract("1.16.9")},
      {"node by node a move needs parent_id before any request",
       {{"cmd", "nodes_bulk"}, {"op", "move"}, {"ids", {"x"}}},
       {},
       message_reply("нужен parent_id")},
      {"node by node: the second of three fails, the work goes on",
       {{"cmd", "nodes_bulk"}, {"op", "trash"}, {"ids", {a, "missing", 7, b}}},
       {"DELETE " + kApi + "/nodes/{/docs/a.txt}", "DELETE " + kApi + "/nodes/missing",
        "DELETE " + kApi + "/nodes/{/docs/b.txt}"},
       ok_reply("{\"failed\":1,\"ok\":2,\"results\":[{\"id\":\"{/docs/a.txt}\",\"ok\":true},"
                "{\"error\":\"узел не найден: missing (not_found, HTTP "
                "404)\",\"id\":\"missing\",\"ok\":false},"
                "{\"id\":\"{/docs/b.txt}\",\"ok\":true}]}")},
      {"node by node for a pre-release of 1.17.0: copies carry new_id",
       {{"cmd", "nodes_bulk"}, {"op", "copy"}, {"ids", {c, c}}, {"parent_id", "{/dest}"}},
       {"POST " + kApi + "/nodes/{/docs/c.txt}/copy", "POST " + kApi + "/nodes/{/docs/c.txt}/copy"},
       "",
       contract("1.17.0-rc.1"),
       [](InstanceFixture& d, const std::string& reply) {
         // Both requests copy the same file into the same folder, so without "rename" the second
         // would meet the name left by the first.
         for (const auto& body : bodies(d)) {
           EXPECT_EQ(body, (Json{{"parent_id", d.node_id("/dest")}, {"on_conflict", "rename"}}));
         }
         auto r = Json::parse(reply)["result"];
         EXPECT_EQ(r["ok"], 2);
         EXPECT_EQ(r["failed"], 0);
         ASSERT_EQ(r["results"].size(), 2u);
         EXPECT_TRUE(r["results"][0]["new_id"].is_string());
         // Two different ids show that the repeated id in the command made two copies and was not
         // merged into one.
         EXPECT_NE(r["results"][0]["new_id"], r["results"][1]["new_id"]);
         // The next row uses this id as "{$copy}", so it can't run without this one.
         d.vars["copy"] = r["results"][0]["new_id"];
       }},
      {"node by node for an unreadable version: a move sends only the parent",
       {{"cmd", "nodes_bulk"}, {"op", "move"}, {"ids", {"{$copy}"}}, {"parent_id", "{/other}"}},
       {"PATCH " + kApi + "/nodes/{$copy}"},
       ok_reply("{\"failed\":0,\"ok\":1,\"results\":[{\"id\":\"{$copy}\",\"ok\":true}]}"),
       contract("1"),
       [](InstanceFixture& d, const std::string&) {
         // The whole body is compared, so an added on_conflict would fail here. On this road a
         // copy sends it and a move doesn't.
         EXPECT_EQ(bodies(d).at(0), (Json{{"parent_id", d.node_id("/other")}}));
       }},
      {"bulk from 1.17.0: 250 ids in chunks of 100, 100 and 50, counters summed",
       {{"cmd", "nodes_bulk"}, {"op", "trash"}, {"ids", ids(0, 250)}},
       {bulk_url, bulk_url, bulk_url},
       ok_reply("{\"failed\":3,\"ok\":247,\"results\":[{\"id\":\"n0\",\"ok\":true},{\"x\":1},5]}"),
       bulk("1.17.0",
            {Json{{"ok", 100}, {"failed", 0}, {"results", {{{"id", "n0"}, {"ok", true}}}}},
             Json{{"ok", 98}, {"failed", 2}, {"results", {{{"x", 1}}, 5}}},
             Json{{"ok", 49}, {"failed", 1}}}),
       [](InstanceFixture& d, const std::string&) {
         // The counters add up over the chunks: 100 + 98 + 49 = 247 and 0 + 2 + 1 = 3. The results
         // are joined in chunk order without a look at their shape, so {"x":1} and 5 come through;
         // the third answer has no results and adds nothing.
         auto sent = bodies(d);
         ASSERT_EQ(sent.size(), 3u);
         EXPECT_EQ(sent[0], (Json{{"op", "trash"}, {"ids", ids(0, 100)}}));
         EXPECT_EQ(sent[1], (Json{{"op", "trash"}, {"ids", ids(100, 200)}}));
         EXPECT_EQ(sent[2], (Json{{"op", "trash"}, {"ids", ids(200, 250)}}));
       }},
      {"bulk 1.17.0 with build metadata: a move has no on_conflict and the body no parent when "
       "none given",
       {{"cmd", "nodes_bulk"}, {"op", "move"}, {"ids", {"x"}}, {"tag_add", Json::array()}},
       {bulk_url},
       ok_reply("{\"failed\":0,\"ok\":0,\"results\":[]}"),
       bulk("1.17.0+build.5", {Json{{"ok", -1}, {"failed", 1.5}, {"results", Json::array()}}}),
       [](InstanceFixture& d, const std::string&) {
         // The empty tag_add and the absent parent_id both stay out of the body. In the answer, -1
         // and 1.5 are not usable counters, so each counts as 0.
         EXPECT_EQ(bodies(d).at(0), (Json{{"op", "move"}, {"ids", {"x"}}}));
       }},
      {"bulk from 1.19.0: a move asks to rename on conflict",
       {{"cmd", "nodes_bulk"}, {"op", "move"}, {"ids", {"x"}}, {"parent_id", ""}},
       {bulk_url},
       ok_reply("{\"failed\":0,\"ok\":0,\"results\":[]}"),
       bulk("1.19.0", {Json{{"ok", "1"}}}),
       [](InstanceFixture& d, const std::string&) {
         // An empty parent_id is still a given one and is sent as it is, unlike an absent one. The
         // answer's "1" is a text and counts as 0, and missing results become an empty list.
         EXPECT_EQ(
             bodies(d).at(0),
             (Json{{"op", "move"}, {"ids", {"x"}}, {"parent_id", ""}, {"on_conflict", "rename"}}));
       }},
      {"bulk tags go to the server, each list when it holds a text",
       {{"cmd", "nodes_bulk"},
        {"op", "tag"},
        {"ids", {"x"}},
        {"tag_add", {"t1", 3}},
        {"tag_remove", {4}}},
       {bulk_url},
       ok_reply("{\"failed\":0,\"ok\":1,\"results\":[]}"),
       bulk("1.19.0", {Json{{"ok", 1}}}),
       [](InstanceFixture& d, const std::string&) {
         // Non-texts are filtered out first: ["t1", 3] becomes ["t1"], while [4] becomes empty and
         // its key is left out.
         EXPECT_EQ(bodies(d).at(0), (Json{{"op", "tag"}, {"ids", {"x"}}, {"tag_add", {"t1"}}}));
       }},
      {"bulk copy: an entry failed with \"409\" is copied again alone, a numeric 409 is passed on",
       {{"cmd", "nodes_bulk"}, {"op", "copy"}, {"ids", {c, "y"}}, {"parent_id", "{/dest}"}},
       {bulk_url, "POST " + kApi + "/nodes/{/docs/c.txt}/copy"},
       "",
       bulk("1.17.0",
            {Json{{"ok", 0},
                  {"failed", 2},
                  {"results",
                   {{{"id", "{/docs/c.txt}"}, {"error", "409"}}, {{"id", "y"}, {"error", 409}}}}}}),
       [](InstanceFixture& d, const std::string& reply) {
         auto sent = bodies(d);
         ASSERT_EQ(sent.size(), 2u);
         // The bulk copy carries no on_conflict, which is why a name conflict can come back as an
         // entry and needs the retry below, where "rename" settles it.
         EXPECT_EQ(sent[0], (Json{{"op", "copy"},
                                  {"ids", {d.node_id("/docs/c.txt"), "y"}},
                                  {"parent_id", d.node_id("/dest")}}));
         EXPECT_EQ(sent[1], (Json{{"parent_id", d.node_id("/dest")}, {"on_conflict", "rename"}}));
         auto r = Json::parse(reply)["result"];
         // The scripted counters were 0 and 2; the one successful retry moves one entry across,
         // giving 1 and 1.
         EXPECT_EQ(r["ok"], 1);
         EXPECT_EQ(r["failed"], 1);
         ASSERT_EQ(r["results"].size(), 2u);
         // The retried entry takes the place of the failed one, so the results keep their order.
         EXPECT_EQ(r["results"][0]["id"], d.node_id("/docs/c.txt"));
         EXPECT_EQ(r["results"][0]["ok"], true);
         EXPECT_TRUE(r["results"][0]["new_id"].is_string());
         // Only the text "409" starts a retry. The number 409 leaves the entry untouched, and it
         // still counts as failed.
         EXPECT_EQ(r["results"][1], (Json{{"id", "y"}, {"error", 409}}));
       }},
      {"a failing retry becomes a failure entry and the counters stay",
       {{"cmd", "nodes_bulk"}, {"op", "copy"}, {"ids", {"gone"}}, {"parent_id", "{/dest}"}},
       {bulk_url, "POST " + kApi + "/nodes/gone/copy"},
       ok_reply("{\"failed\":0,\"ok\":0,\"results\":[{\"error\":\"узел не найден: gone (not_found, "
                "HTTP 404)\","
                "\"id\":\"gone\",\"ok\":false}]}"),
       bulk("1.17.0", {Json{{"results", {{{"id", "gone"}, {"error", "409"}}}}}})},
      {"a conflict retry without parent_id ends the command",
       {{"cmd", "nodes_bulk"}, {"op", "copy"}, {"ids", {"z"}}},
       {bulk_url},
       message_reply("нужен parent_id"),
       bulk("1.17.0", {Json{{"results", {{{"id", "z"}, {"error", "409"}}}}}})},
      {"a failing second chunk fails the command",
       {{"cmd", "nodes_bulk"}, {"op", "trash"}, {"ids", ids(0, 150)}},
       {bulk_url, bulk_url},
       "{\"ok\":false,\"error\":\"нет доступа\",\"code\":\"forbidden\"}",
       bulk("1.17.0",
            {Json{{"ok", 100}},
             Json{{"status", 403},
                  {"body", {{"error", {{"code", "forbidden"}, {"message", "нет доступа"}}}}}}})},
  };
  // The last rows cover retries and chunks that fail. An answer without counters gives 0 and 0,
  // and a failed retry replaces its entry without adding to them. A retry lacking parent_id stops
  // before its copy request is sent. When the second chunk gets 403, the reply is that error
  // alone: the 100 nodes done by the first chunk are not mentioned, though their request has
  // already gone out.
  run_rows(d, rows);
}

}  // namespace
}  // namespace bm::test
