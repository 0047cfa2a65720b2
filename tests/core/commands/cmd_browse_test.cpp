// The browsing commands through bm_call against the devserver: arguments,
// the requests that reached the server, the reply texts and the order of the
// storage and argument failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "account/recent.h"
#include "core/commands/cmd_rows.h"
#include "encoding/base64.h"

namespace bm::test {
namespace {

using Json = nlohmann::json;

// The two files hold five bytes each, which is the "used":10 the storages row expects.
Json scenario() {
  return Json{{"folders", {"docs", "docs/sub"}},
              {"files", {{"docs/a.txt", "hello"}, {"docs/b.txt", "world"}}}};
}

// All rows share one server and one data directory, and they rely on the order listed. The
// recent_add rows first show that no file exists, then fill it with a.txt and "local-only"; the
// place_items and recent_forget rows read what those left behind. A row put in between must not
// add recent entries or leave a server setting changed.
TEST(CmdBrowse, Table) {
  InstanceFixture d(scenario());
  ASSERT_TRUE(d.ok()) << d.error();
  // The path in braces stands for the id the server gave that node, which is known only once it
  // runs. Requests, expected requests and expected replies can all carry it.
  const std::string a_txt = "{/docs/a.txt}";
  // A row holds its name, the command, the requests the server must have seen, the reply text, and
  // optional steps before and after. A reply is never empty, so "" marks a row whose text is not
  // pinned. In the changes rows a limit that is no count falls back to 200 and does not fail,
  // while 0 is a real value and is sent, and 5000 is cut to 1000. An empty id is sent by
  // list_children and node_info but refused by node_events and node_views.
  std::vector<Row> rows = {
      {"an unknown storage comes before the missing folder_id",
       {{"cmd", "list_children"}, {"storage_key", "zz"}},
       {},
       message_reply("хранилище zz не добавлено")},
      {"list_children without folder_id",
       {{"cmd", "list_children"}},
       {},
       message_reply("нужен folder_id")},
      {"list_children with a folder_id that is not a text",
       {{"cmd", "list_children"}, {"folder_id", 5}},
       {},
       message_reply("нужен folder_id")},
      {"list_children of an empty folder",
       {{"cmd", "list_children"}, {"folder_id", "{/docs/sub}"}},
       {"GET " + kApi + "/nodes/{/docs/sub}/children?"},
       ok_reply("[]")},
      {"list_children of three pages follows the cursor",
       {{"cmd", "list_children"}, {"folder_id", "{/docs}"}},
       {"GET " + kApi + "/nodes/{/docs}/children?",
        "GET " + kApi + "/nodes/{/docs}/children?cursor=o1",
        "GET " + kApi + "/nodes/{/docs}/children?cursor=o2"},
       "",
       [](InstanceFixture& d) {
         // One item a page spreads the three children of /docs over three pages, so the command
         // has to follow the cursors o1 and o2 to get them all. The first request has no cursor,
         // hence its bare "?".
         d.drive().settings({{"force_page_size", 1}});
       },
       [](InstanceFixture& d, const std::string& reply) {
         // The text is the one a generic value of it writes: sorted keys, compact.
         EXPECT_EQ(Json::parse(reply).dump(), reply);
         auto r = Json::parse(reply)["result"];
         ASSERT_EQ(r.size(), 3u);
         // The folder comes before the files, and the pages are joined in the order they were
         // read.
         EXPECT_EQ(r[0]["name"], "sub");
         EXPECT_EQ(r[1]["name"], "a.txt");
         EXPECT_EQ(r[2]["name"], "b.txt");
         // The setting lives on the shared server. Left at 1, it would split the listings of later
         // rows into more requests than they expect.
         d.drive().settings({{"force_page_size", nullptr}});
       }},
      {"list_children with the empty folder_id goes to the server",
       {{"cmd", "list_children"}, {"folder_id", ""}},
       {"GET " + kApi + "/nodes//children?"},
       ""},
      {"list_remote with a folder answers only its subfolders",
       {{"cmd", "list_remote"}, {"folder_id", "{/docs}"}},
       {"GET " + kApi + "/nodes/{/docs}/children?"},
       "",
       {},
       [](InstanceFixture&, const std::string& reply) {
         // The request is the same as for list_children and /docs also holds two files, so it is
         // the command that filters them out.
         auto r = Json::parse(reply)["result"];
         ASSERT_EQ(r.size(), 1u);
         EXPECT_EQ(r[0]["name"], "sub");
       }},
      {"list_remote without a folder answers the storages",
       {{"cmd", "list_remote"}},
       {"GET " + kApi + "/storages"},
       ok_reply(
           "[{\"can\":{\"create_children\":true,\"create_shortcut\":true,\"delete\":true,"
           "\"download\":true,\"move\":true,\"offline\":true,\"public_link\":true,\"read\":true,"
           "\"rename\":true,\"share\":true,\"write\":true},\"id\":\"stor-000002\",\"kind\":"
           "\"personal\",\"quota\":{\"limit\":null,\"used\":10},\"root_id\":\"{/}\",\"title\":"
           "\"Мои файлы\"}]")},
      {"changes caps the limit at 1000",
       {{"cmd", "changes"}, {"limit", 5000}},
       {"GET " + kApi + "/changes?limit=1000"},
       ""},
      {"changes with a limit written as text sends 200",
       {{"cmd", "changes"}, {"limit", "5"}},
       {"GET " + kApi + "/changes?limit=200"},
       ""},
      {"changes with a negative limit sends 200",
       {{"cmd", "changes"}, {"limit", -1}},
       {"GET " + kApi + "/changes?limit=200"},
       ""},
      {"changes with limit 0 and a cursor",
       {{"cmd", "changes"}, {"limit", 0}, {"cursor", "c1"}},
       {"GET " + kApi + "/changes?cursor=c1&limit=0"},
       ""},
      {"place_items without list", {{"cmd", "place_items"}}, {}, message_reply("нужен list")},
      {"place_items outside the client API sends nothing",
       {{"cmd", "place_items"}, {"list", "/_control/requests"}},
       {},
       ""},
      {"place_items of an empty place with max 20000 asks pages of 500",
       {{"cmd", "place_items"}, {"list", kApi + "/places/favorites"}, {"max", 20000}},
       {"GET " + kApi + "/places/favorites?limit=500"},
       ok_reply("[]")},
      {"recent_add without node", {{"cmd", "recent_add"}}, {}, message_reply("нужен node")},
      {"recent_add of null stores nothing",
       {{"cmd", "recent_add"}, {"node", nullptr}},
       {},
       ok_reply("{\"ok\":true}"),
       {},
       [](InstanceFixture& d, const std::string&) {
         // The reply is ok although nothing was stored, so only the disk can tell. This works
         // while no earlier row has stored a file.
         EXPECT_FALSE(std::filesystem::exists(recent::recent_path(d.data_dir(), "main")));
       }},
      {"recent_add of a folder stores nothing",
       {{"cmd", "recent_add"}, {"node", {{"id", "{/docs}"}, {"type", "folder"}}}},
       {},
       ok_reply("{\"ok\":true}"),
       {},
       [](InstanceFixture& d, const std::string&) {
         // Again an ok reply without effect: the type decides, and a folder is not kept among the
         // recent files.
         EXPECT_FALSE(std::filesystem::exists(recent::recent_path(d.data_dir(), "main")));
       }},
      {"recent_add of a file stores it without its local paths",
       {{"cmd", "recent_add"},
        {"node",
         {{"id", a_txt},
          {"type", "file"},
          {"name", "old name"},
          {"local_path", "/x"},
          {"offline_path", "/y"}}}},
       {},
       ok_reply("{\"ok\":true}"),
       {},
       [](InstanceFixture& d, const std::string&) {
         // Read as raw text and not through read_recent, so that the stored keys and their order
         // are checked as well.
         std::ifstream in(recent::recent_path(d.data_dir(), "main"));
         std::string text((std::istreambuf_iterator<char>(in)), {});
         // The comparison stops before "opened_at", whose value depends on when the test runs.
         // What comes before it must lack local_path and offline_path and keep "old name" just as
         // the caller gave it. Were the key missing, find would return npos and the whole text
         // would be compared, which fails.
         EXPECT_EQ(
             text.substr(0, text.find("\"opened_at\"")),
             fill(
                 d,
                 "[{\"node\":{\"id\":\"{/docs/a.txt}\",\"name\":\"old name\",\"type\":\"file\"},"));
       }},
      {"recent_add of a stored node keeps it once",
       {{"cmd", "recent_add"}, {"node", {{"id", "local-only"}, {"type", "file"}, {"name", "l"}}}},
       {},
       ok_reply("{\"ok\":true}")},
      {"place_items with recent: the local files first, the server's copy in their place",
       {{"cmd", "place_items"}, {"list", kApi + "/places/recent"}, {"recent", true}},
       {"GET " + kApi + "/places/recent?limit=500"},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         // The server answers a.txt and b.txt, the local list holds a.txt and "local-only". The
         // shared id is merged into one entry: 2 + 2 - 1 = 3.
         auto r = Json::parse(reply)["result"];
         std::vector<std::string> ids;
         for (auto& n : r) ids.push_back(n["id"]);
         // The server's place lists every file, b.txt first; the two local
         // entries come first, newest first (they may share one second, and
         // then keep their stored order).
         ASSERT_EQ(ids.size(), 3u);
         // Only b.txt is unknown to the local list, so its place at the end is certain.
         EXPECT_EQ(ids[2], d.node_id("/docs/b.txt"));
         std::vector<std::string> local{ids[0], ids[1]};
         std::sort(local.begin(), local.end());
         std::vector<std::string> expected{d.node_id("/docs/a.txt"), "local-only"};
         // The expected side is sorted too, because the id of a.txt is given by the server and may
         // fall on either side of "local-only".
         std::sort(expected.begin(), expected.end());
         EXPECT_EQ(local, expected);
         for (auto& n : r) {
           if (n["id"] == d.node_id("/docs/a.txt")) {
             // The stored entry still says "old name". A merged entry takes its position from the
             // local list and its content from the server, so a rename shows at once.
             EXPECT_EQ(n["name"], "a.txt") << "the server copy";
           }
         }
       }},
      {"place_items with recent given as text answers the server's items alone",
       {{"cmd", "place_items"}, {"list", kApi + "/places/recent"}, {"recent", "true"}},
       {"GET " + kApi + "/places/recent?limit=500"},
       "",
       {},
       [](InstanceFixture&, const std::string& reply) {
         auto r = Json::parse(reply)["result"];
         // The text "true" is no JSON boolean and counts as not set. "local-only" exists nowhere
         // but in the local list, so its absence shows that no merge took place.
         for (auto& n : r) EXPECT_NE(n["id"], "local-only");
       }},
      {"recent_forget without id",
       {{"cmd", "recent_forget"}, {"id", 3}},
       {},
       message_reply("нужен id")},
      {"recent_forget of an id not listed leaves the file alone",
       {{"cmd", "recent_forget"}, {"id", "nothing"}},
       {},
       ok_reply("{\"ok\":true}"),
       [](InstanceFixture& d) {
         // Sets the write time to the clock's epoch, a value no fresh write would leave. Comparing
         // with the real time could miss a rewrite that falls within the same clock tick.
         std::filesystem::last_write_time(recent::recent_path(d.data_dir(), "main"),
                                          std::filesystem::file_time_type{});
       },
       [](InstanceFixture& d, const std::string&) {
         // The mark is still there, so the file was not even rewritten with the same content.
         EXPECT_EQ(std::filesystem::last_write_time(recent::recent_path(d.data_dir(), "main")),
                   std::filesystem::file_time_type{});
       }},
      {"recent_forget removes the entry",
       {{"cmd", "recent_forget"}, {"id", "local-only"}},
       {},
       ok_reply("{\"ok\":true}"),
       {},
       [](InstanceFixture& d, const std::string&) {
         // Two entries were stored and one is forgotten. Checking the one that stays shows that
         // the right id was removed.
         auto list = recent::read_recent(recent::recent_path(d.data_dir(), "main"));
         ASSERT_EQ(list.size(), 1u);
         EXPECT_EQ(list[0].node["id"], d.node_id("/docs/a.txt"));
       }},
      {"search without q", {{"cmd", "search"}}, {}, message_reply("нужен q")},
      {"search with blanks only", {{"cmd", "search"}, {"q", "   "}}, {}, message_reply("нужен q")},
      {"search sends the trimmed word",
       {{"cmd", "search"}, {"q", "  a.txt \u3000"}, {"storage_id", "stor-000002"}, {"cursor", 7}},
       {"GET " + kApi + "/search?q=a.txt&storage_id=stor-000002"},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         // The request shows two rules: the word is trimmed of the wide blank U+3000 as well as
         // plain ones, and the cursor 7 is left out because it is not text.
         auto r = Json::parse(reply)["result"];
         EXPECT_EQ(r["next_cursor"], nullptr);
         // b.txt is in the same folder and must not match.
         ASSERT_EQ(r["items"].size(), 1u);
         EXPECT_EQ(r["items"][0]["id"], d.node_id("/docs/a.txt"));
       }},
      {"node_info of an owned node asks who is signed in",
       {{"cmd", "node_info"}, {"node_id", a_txt}},
       {"GET " + kApi + "/nodes/" + a_txt, "GET " + kApi + "/me"},
       "",
       {},
       [](InstanceFixture&, const std::string& reply) {
         // The answer takes two requests: the node first, then the signed-in user it is compared
         // with.
         EXPECT_EQ(Json::parse(reply)["result"]["owner_is_me"], true);
       }},
      {"node_info when GET me fails answers without owner_is_me",
       {{"cmd", "node_info"}, {"node_id", a_txt}},
       {"GET " + kApi + "/nodes/" + a_txt, "GET " + kApi + "/me"},
       "",
       [](InstanceFixture& d) {
         // Replaces the answer to GET /me with a refusal, while the node itself is still served as
         // usual.
         d.script({{"method", "GET"},
                   {"path", kApi + "/me"},
                   {"status", 403},
                   {"body", {{"error", {{"code", "forbidden"}, {"message", "нет"}}}}}});
       },
       [](InstanceFixture&, const std::string& reply) {
         auto r = Json::parse(reply);
         // A failed second request costs only the one field, not the whole command.
         EXPECT_EQ(r["ok"], true);
         // The key is left out and not set to false, so the caller can tell "not known" from "not
         // the owner".
         EXPECT_FALSE(r["result"].contains("owner_is_me"));
       }},
      {"node_info with the empty id goes to the server",
       {{"cmd", "node_info"}, {"node_id", ""}},
       {"GET " + kApi + "/nodes/"},
       ""},
      {"node_events with the empty id",
       {{"cmd", "node_events"}, {"node_id", ""}},
       {},
       message_reply("нужен node_id")},
      {"node_events asks 100 from the cursor",
       {{"cmd", "node_events"}, {"node_id", a_txt}, {"cursor", "k"}},
       {"GET " + kApi + "/nodes/" + a_txt + "/events?cursor=k&limit=100"},
       ""},
      {"node_views with the empty id",
       {{"cmd", "node_views"}, {"node_id", ""}},
       {},
       message_reply("нужен node_id")},
      {"node_views",
       {{"cmd", "node_views"}, {"node_id", a_txt}},
       {"GET " + kApi + "/nodes/" + a_txt + "/views"},
       ""},
      {"me_usage passes the answer on", {{"cmd", "me_usage"}}, {"GET " + kApi + "/me/usage"}, ""},
      {"places passes the answer on", {{"cmd", "places"}}, {"GET " + kApi + "/places"}, ""},
  };
  run_rows(d, rows);
}

}  // namespace
}  // namespace bm::test

namespace bm::test {
namespace {

// The server's recent place lists every file: 2,100 of them here.
TEST(CmdBrowse, PlaceItemsStopsAtMax) {
  // The count lies above the default limit of 2000, so another page would be there to read and the
  // rows can show that reading stops by itself.
  InstanceFixture d(Json{{"children", {{"path", "many"}, {"count", 2100}}}});
  ASSERT_TRUE(d.ok()) << d.error();
  const std::string place = kApi + "/places/recent";
  // Builds the check for a row. The number is captured by value because the returned function runs
  // after count() has returned; a reference to the parameter would dangle by then.
  auto count = [](size_t n) {
    return [n](InstanceFixture&, const std::string& reply) {
      EXPECT_EQ(Json::parse(reply)["result"].size(), n);
    };
  };
  // Each page asks for 500 whatever the max is, and reading ends once enough items are in. For
  // 700, one page is too few, so a second is read and 300 of the 1000 items are dropped. For 2000,
  // four pages are exactly enough and the cursor o2000 is never sent. A max of 0 still costs one
  // request, and 2.5 is no count, so the default applies.
  std::vector<Row> rows = {
      {"without max: 2000 items, four pages of 500",
       {{"cmd", "place_items"}, {"list", place}},
       {"GET " + place + "?limit=500", "GET " + place + "?cursor=o500&limit=500",
        "GET " + place + "?cursor=o1000&limit=500", "GET " + place + "?cursor=o1500&limit=500"},
       "",
       {},
       count(2000)},
      {"max 700: two pages read, 700 answered",
       {{"cmd", "place_items"}, {"list", place}, {"max", 700}},
       {"GET " + place + "?limit=500", "GET " + place + "?cursor=o500&limit=500"},
       "",
       {},
       count(700)},
      {"max 0: one request, nothing answered",
       {{"cmd", "place_items"}, {"list", place}, {"max", 0}},
       {"GET " + place + "?limit=500"},
       ok_reply("[]")},
      {"max as a fraction is the default",
       {{"cmd", "place_items"}, {"list", place}, {"max", 2.5}},
       {"GET " + place + "?limit=500", "GET " + place + "?cursor=o500&limit=500",
        "GET " + place + "?cursor=o1000&limit=500", "GET " + place + "?cursor=o1500&limit=500"},
       "",
       {},
       count(2000)},
  };
  run_rows(d, rows);
}

// Shows how a storage is rewritten for the caller when the server leaves things out. The kind
// "archive" becomes "unknown", a missing quota or permission set becomes null, and a quota with
// only a limit gets "used":null, so the caller finds the same keys in each entry.
TEST(CmdBrowse, ListRemoteStorageMaps) {
  InstanceFixture d;
  ASSERT_TRUE(d.ok()) << d.error();
  std::vector<Row> rows = {
      {"a kind this build does not know, no quota and no permissions",
       {{"cmd", "list_remote"}},
       {"GET " + kApi + "/storages"},
       ok_reply(
           "[{\"can\":null,\"id\":\"s1\",\"kind\":\"unknown\",\"quota\":null,\"root_id\":\"r1\","
           "\"title\":\"Архив\"},{\"can\":null,\"id\":\"s2\",\"kind\":\"team\",\"quota\":{"
           "\"limit\":9,"
           "\"used\":null},\"root_id\":\"r2\",\"title\":\"Команда\"}]"),
       [](InstanceFixture& d) {
         // The scripted answer takes the place of the server's own storages, which come with quota
         // and permissions. It also carries a next_cursor, yet the row expects a single request:
         // the list of storages is read as one page.
         d.script({{"method", "GET"},
                   {"path", kApi + "/storages"},
                   {"body",
                    {{"items",
                      {{{"id", "s1"}, {"kind", "archive"}, {"title", "Архив"}, {"root_id", "r1"}},
                       {{"id", "s2"},
                        {"kind", "team"},
                        {"title", "Команда"},
                        {"root_id", "r2"},
                        {"quota", {{"limit", 9}}}}}},
                     {"next_cursor", "more"}}}});
       }},
      {"list_remote with an unknown storage",
       {{"cmd", "list_remote"}, {"storage_key", "k"}},
       {},
       message_reply("хранилище k не добавлено")},
  };
  run_rows(d, rows);
}

}  // namespace
}  // namespace bm::test

namespace bm::test {
namespace {

// Two pages of nodes whose texts are awkward to write: quotes and backslashes,
// every kind of control character, non-ASCII text, escapes the reader
// decodes, bytes that are not UTF-8 and the largest numbers. The reply's text
// is pinned byte for byte: keys, their order, escaping and numbers.
const char* kAwkwardFirst =
    R"({"next_cursor":"c2","items":[)"
    R"({"id":"w1","type":"file","name":"\"quoted\" back\\slash /slash \/","etag":"\"e1\"",)"
    R"("size":18446744073709551615,"modified_at":"2024-02-29T23:59:59Z",)"
    R"("created_at":"2016-12-31T23:59:60.5+03:00","can":{"read":true,"write":false},)"
    R"("labels":[{"id":"l","title":"Важно <b>&amp;</b>","color":"#fff"}],"favorite":true},)"
    R"({"id":"w2","type":"folder","name":"\u0000\u0001\b\t\n\u000b\f\r\u001f \u007f \u0080 end",)"
    R"("etag":"e2","children_count":0,"path":"/a\tb","owner_name":"\u2028\u2029",)"
    R"("shortcut":{"target_id":"t","n":-1,"f":1.5e300,"z":null},"can":{}},)"
    "{\"id\":\"w3\",\"type\":\"file\",\"name\":\"Отчёт 📄 中文 \\u00e9 \\ud83d\\ude00 e\xcc\x81\","
    "\"etag\":\"e3\",\"size\":0,\"mime\":\"text/plain; charset=\\\"utf-8\\\"\",\"can\":{}}"
    "]}";
// Written as a plain literal because a raw string would keep \xff as four characters and not make
// one byte of it. The blanks and quotes after the escapes matter: a hex escape runs on over any
// hex digit that follows. The null cursor ends the reading after this page.
const char* kAwkwardSecond =
    "{\"next_cursor\":null,\"items\":["
    "{\"id\":\"w4\",\"type\":\"file\",\"name\":\"bad \xff \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 "
    "\xe2\x82 end\",\"etag\":\"e4\",\"size\":1,\"tags\":[{\"b\":\"\xfe\",\"a\":[]}],"
    "\"versions_count\":18446744073709551615,\"can\":{\"delete\":true}}"
    "]}";

// The scripted answer is itself JSON, which cannot carry bytes that are not UTF-8. Base64 brings
// the page to the server unchanged.
std::string base64_of(std::string_view bytes) {
  return base64_encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The expected text also shows how a node is filled in. "can" always lists all eleven permissions,
// with false for each one the server did not name, so "can":{} gives eleven times false. Common
// fields such as size, mime or owner are written as null when missing, and labels as an empty
// list. Others, such as favorite, children_count or path, appear only where the server sent them.
TEST(CmdBrowse, ListChildrenReplyBytes) {
  // The scenario is needed only for a /docs folder with a real id; what it contains is hidden by
  // the scripted pages.
  InstanceFixture d(scenario());
  ASSERT_TRUE(d.ok()) << d.error();
  const std::string children = kApi + "/nodes/" + d.node_id("/docs") + "/children";
  // Both answers sit on the same path, so their order counts. The first carries the cursor "c2",
  // which makes the command ask again, and the second ends the list. The reply then holds w1 to w4
  // in one array.
  for (const char* body : {kAwkwardFirst, kAwkwardSecond}) {
    d.script({{"method", "GET"},
              {"path", children},
              {"headers", {{"Content-Type", "application/json"}}},
              {"body_base64", base64_of(body)}});
  }
  // Text the server sent that is not UTF-8 reads as U+FFFD, one for each
  // byte that cannot start or continue a character.
  const std::string want =
      "{\"ok\":true,\"result\":[{\"can\":{\"create_children\":false,\"create_shortcut\":fal"
      "se,\"delete\":false,\"download\":false,\"move\":false,\"offline\":false,\"public_lin"
      "k\":false,\"read\":true,\"rename\":false,\"share\":false,\"write\":false},\"crc32\":"
      "null,\"created_at\":\"2016-12-31T20:59:60.500+00:00\",\"etag\":\"\\\"e1\\\"\",\"favo"
      "rite\":true,\"id\":\"w1\",\"labels\":[{\"color\":\"#fff\",\"id\":\"l\",\"title\":\"В"
      "ажно <b>&amp;</b>\"}],\"locked_by\":null,\"mime\":null,\"modified_at\":\"2024-02-29T"
      "23:59:59+00:00\",\"name\":\"\\\"quoted\\\" back\\\\slash /slash /\",\"owner\":null,\""
      "parent_id\":null,\"sha256\":null,\"size\":18446744073709551615,\"storage_id\":null,\""
      "type\":\"file\",\"version_id\":null,\"web_url\":null},{\"can\":{\"create_children\":"
      "false,\"create_shortcut\":false,\"delete\":false,\"download\":false,\"move\":false,\""
      "offline\":false,\"public_link\":false,\"read\":false,\"rename\":false,\"share\":fals"
      "e,\"write\":false},\"children_count\":0,\"crc32\":null,\"created_at\":null,\"etag\":"
      "\"e2\",\"id\":\"w2\",\"labels\":[],\"locked_by\":null,\"mime\":null,\"modified_at\":"
      "null,\"name\":\"\\u0000\\u0001\\b\\t\\n\\u000b\\f\\r\\u001f \x7f"
      " \xc2\x80"
      " end\""
      ",\"owner\":null,\"owner_name\":\"\xe2\x80\xa8"
      "\xe2\x80\xa9"
      "\",\"parent_id\":null"
      ",\"path\":\"/a\\tb\",\"sha256\":null,\"shortcut\":{\"f\":1.5e+300,\"n\":-1,\"target_"
      "id\":\"t\",\"z\":null},\"size\":null,\"storage_id\":null,\"type\":\"folder\",\"versi"
      "on_id\":null,\"web_url\":null},{\"can\":{\"create_children\":false,\"create_shortcut"
      "\":false,\"delete\":false,\"download\":false,\"move\":false,\"offline\":false,\"publ"
      "ic_link\":false,\"read\":false,\"rename\":false,\"share\":false,\"write\":false},\"c"
      "rc32\":null,\"created_at\":null,\"etag\":\"e3\",\"id\":\"w3\",\"labels\":[],\"locked"
      "_by\":null,\"mime\":\"text/plain; charset=\\\"utf-8\\\"\",\"modified_at\":null,\"nam"
      "e\":\"Отчёт 📄 中文 é 😀 é\",\"owner\":null,\"parent_id\":null,\"sha256\":null,\"size\""
      ":0,\"storage_id\":null,\"type\":\"file\",\"version_id\":null,\"web_url\":null},{\"ca"
      "n\":{\"create_children\":false,\"create_shortcut\":false,\"delete\":true,\"download\""
      ":false,\"move\":false,\"offline\":false,\"public_link\":false,\"read\":false,\"renam"
      "e\":false,\"share\":false,\"write\":false},\"crc32\":null,\"created_at\":null,\"etag"
      "\":\"e4\",\"id\":\"w4\",\"labels\":[],\"locked_by\":null,\"mime\":null,\"modified_at"
      "\":null,\"name\":\"bad � �� ��� ���� � end\",\"owner\":null,\"parent_id\":null,\"sha"
      "256\":null,\"size\":1,\"storage_id\":null,\"tags\":[{\"a\":[],\"b\":\"�\"}],\"type\""
      ":\"file\",\"version_id\":null,\"versions_count\":18446744073709551615,\"web_url\":nu"
      "ll}]}";
  // Some values change on the way. Times are turned to UTC with the leap second kept:
  // 23:59:60.5+03:00 becomes 20:59:60.500+00:00. 1.5e300 is written as 1.5e+300, and "\/" loses
  // its backslash. Control characters below U+0020 are escaped, while U+007F, U+0080, U+2028 and
  // U+2029 are written as they are. In w4 the bad groups give one, two, three, four and one
  // replacement characters: the last, two bytes of an unfinished three-byte character, counts as
  // one.
  EXPECT_EQ(d.call({{"cmd", "list_children"}, {"folder_id", d.node_id("/docs")}}), want);
}

}  // namespace
}  // namespace bm::test
