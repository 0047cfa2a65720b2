// The directory commands through bm_call against the devserver: the order of
// the argument checks, the one request each command sends (query keys in
// order, the fixed page sizes) and the server's answer passed on as it came.

#include <gtest/gtest.h>

#include <cstdlib>

#include "client/ops/sharing.h"
#include "core/commands/cmd_rows.h"
#include "core/support/run.h"
#include "frame/frame.h"

namespace bm::test {
namespace {

using Json = nlohmann::json;

// Only text goes through dump(), which adds the quotes and escapes what needs it. code is pasted
// between quotes as it stands, so it has to be a plain word such as not_found. message_reply()
// gives the form without a code, which the rows here expect where no request was sent at all.
std::string server_reply(const std::string& text, const std::string& code) {
  return "{\"ok\":false,\"error\":" + Json(text).dump() + ",\"code\":\"" + code + "\"}";
}

// The ids the seeding made, for the rows' "{$...}" placeholders: "u:<login>",
// "g:<group, directory group or counterparty name>".
void keep_seeded_ids(InstanceFixture& d) {
  // Ids exist only once the devserver is seeded, so this has to run after the fixture has come up
  // and before the first row is filled. seeded is read through a const reference, where nlohmann's
  // [] does not create a missing member, so "users" and "groups" both have to be there.
  const auto& seeded = d.drive().seeded();
  for (const auto& [login, id] : seeded["users"].items()) d.vars["u:" + login] = id;
  // Groups, directory groups and counterparties share the one "g:" space, so the scenario has to
  // give each a name of its own; of two alike only one id could be kept.
  for (const auto& [name, id] : seeded["groups"].items()) d.vars["g:" + name] = id;
}

// A bm_call whose request is given as text, for numbers the way a caller
// wrote them (1e2 and 100.0 are not the same text as 100).
std::string call_text(InstanceFixture& d, const std::string& cmd, const std::string& more_args) {
  // more_args is one or more finished members without the outer braces: "offset":1e2 gives
  // {"cmd":"counterparties","instance":"...","offset":1e2}. Built from a Json value instead, 1e2
  // would be written out again as 100.0 and the case would be lost. Without more_args the comma is
  // left out too, as a trailing one is not valid JSON.
  std::string text = "{\"cmd\":\"" + cmd + "\",\"instance\":" + Json(d.instance()).dump() +
                     (more_args.empty() ? "" : "," + more_args) + "}";
  // The reply is a C string that the caller has to free. It is copied into out first, and a null
  // reply becomes the empty string, because std::string cannot be built from null.
  char* reply = call_instance(text.c_str());
  std::string out = reply ? reply : "";
  std::free(reply);
  return out;
}

// The expected answers count what is seeded here: /org/it has two people, /org/sales one, /org/big
// 51 and /org itself none. A user, member or representative added here changes members_count,
// representatives_count or total in the rows below.
Json directory_scenario() {
  Json users = Json::array({
      {{"login", "user"},
       {"password", "password"},
       {"display_name", "Тестовый пользователь"},
       {"department", "/org/it"}},
      {{"login", "anna"}, {"display_name", "Анна Смирнова"}, {"department", "/org/it"}},
      {{"login", "boris"}, {"display_name", "Борис"}, {"department", "/org/sales"}},
  });
  // One department larger than a page of members.
  for (int i = 1; i <= 51; ++i) {
    // Pads to two digits, so 1 gives m01 and 51 gives m51. With 50 to a page, m01 opens the first
    // page and m51 is left alone on the second, which is what the two paging rows look for.
    std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    users.push_back({{"login", "m" + n}, {"department", "/org/big"}});
  }
  // Only /org gets a title of its own. The other departments come just from the users' paths, and
  // the answer is expected to name them by the last segment, "big" for /org/big.
  return Json{
      {"users", users},
      {"folders", {"docs"}},
      {"groups", {{{"name", "Бухгалтерия"}, {"members", {"anna"}}}}},
      {"ldap_groups", {{{"name", "developers"}, {"members", {"user", "anna"}}}}},
      {"departments", {{{"path", "/org"}, {"title", "Организация"}}}},
      {"counterparties",
       {{{"name", "ООО Ромашка"},
         {"inn", "7701000001"},
         {"representatives", {{{"display_name", "Пётр"}, {"email", "petr@romashka.test"}}}}},
        {{"name", "АО Лютик"}, {"inn", "7702000002"}}}},
  };
}

// This and the next pieces are text that the rows join into whole replies, so the order of the
// members matters: it is alphabetical, as nlohmann's default object writes them. The scenario
// gives no e-mail; the server is expected to answer with the login at example.test.
const std::string kAnna =
    "{\"department\":\"/org/it\",\"display_name\":\"Анна "
    "Смирнова\",\"email\":\"anna@example.test\","
    "\"id\":\"{$u:anna}\",\"kind\":\"user\",\"login\":\"anna\",\"name\":\"Анна Смирнова\"}";
// The members answers put this entry before kAnna. That is the order in which the scenario gives
// the two, not the order of their logins or display names.
const std::string kUser =
    "{\"department\":\"/org/it\",\"display_name\":\"Тестовый пользователь\",\"email\":"
    "\"user@example.test\",\"id\":\"{$u:user}\",\"kind\":\"user\",\"login\":\"user\","
    "\"name\":\"Тестовый пользователь\"}";
// Comes first in the full list, as in the scenario, so "offset":1 skips exactly this entry and
// leaves kLutik, while total stays 2.
const std::string kRomashka =
    "{\"id\":\"{$g:ООО Ромашка}\",\"inn\":\"7701000001\",\"name\":\"ООО Ромашка\","
    "\"representatives_count\":1}";
// Seeded without representatives: the count is expected as 0, not left out.
const std::string kLutik =
    "{\"id\":\"{$g:АО Лютик}\",\"inn\":\"7702000002\",\"name\":\"АО Лютик\","
    "\"representatives_count\":0}";
// {$share} is known only after the node_ldap_shares row has added the share, and {/docs} stands
// for the id of the seeded folder. members_count is 2 for user and anna. The sync row searches
// this text for 09:00:00Z, so the time has to keep that form.
const std::string kLdapShare =
    "{\"group\":{\"id\":\"{$g:developers}\",\"name\":\"developers\"},\"id\":\"{$share}\","
    "\"members_count\":2,\"node_id\":\"{/docs}\",\"role\":\"viewer\","
    "\"synced_at\":\"2026-01-15T09:00:00Z\"}";

// All rows run on one instance and some live on what earlier ones left: the first page of /org/big
// stores the cursor the next row sends, and the node_ldap_shares row adds the share that later
// rows sync, remove and then miss. Moving or dropping a row can break those after it.
TEST(CmdDirectory, Table) {
  InstanceFixture d(directory_scenario());
  // ASSERT leaves the test here with the reason; without a started instance each row would fail
  // for the same cause.
  ASSERT_TRUE(d.ok()) << d.error();
  keep_seeded_ids(d);
  // A row holds its name, the request, the requests expected at the server, the expected reply,
  // and two optional functions: the first prepares the server before the command, the second looks
  // at the reply after it. A reply given as "" does not mean an empty answer. It is left to the
  // second function or, for the q that is the number 5, only the request sent is of interest.
  std::vector<Row> rows = {
      // The storage first, whatever else is missing.
      {"an unknown storage before the missing path",
       {{"cmd", "directory_members"}, {"storage_key", "nope"}},
       {},
       message_reply("хранилище nope не добавлено")},
      {"an unknown storage before the missing share_id",
       {{"cmd", "ldap_share_remove"}, {"storage_key", ""}},
       {},
       message_reply("хранилище  не добавлено")},
      {"an unknown storage on a command without arguments",
       {{"cmd", "directory_departments"}, {"storage_key", "x"}},
       {},
       message_reply("хранилище x не добавлено")},

      // directory_search: a query is needed unless all groups are listed.
      {"directory_search without anything",
       {{"cmd", "directory_search"}},
       {},
       message_reply("нужен q")},
      {"directory_search with the empty q for people",
       {{"cmd", "directory_search"}, {"q", ""}, {"kind", "user"}},
       {},
       message_reply("нужен q")},
      {"directory_search: the kind is matched exactly",
       {{"cmd", "directory_search"}, {"kind", "GROUP"}},
       {},
       message_reply("нужен q")},
      {"directory_search with the kind group alone lists the groups",
       {{"cmd", "directory_search"}, {"kind", "group"}},
       {"GET " + kApi + "/directory?kind=group"},
       ok_reply("{\"items\":[{\"id\":\"{$g:Бухгалтерия}\",\"kind\":\"group\",\"members_count\":1,"
                "\"name\":\"Бухгалтерия\"}]}")},
      {"directory_search: a q that is not a text is no query",
       {{"cmd", "directory_search"}, {"q", 5}, {"kind", "group"}},
       {"GET " + kApi + "/directory?kind=group"},
       ""},
      {"directory_search with q alone sends the query alone",
       {{"cmd", "directory_search"}, {"q", "anna"}},
       {"GET " + kApi + "/directory?q=anna"},
       ok_reply("{\"items\":[" + kAnna + "]}")},
      {"directory_search sends q untrimmed, then the kind",
       {{"cmd", "directory_search"}, {"q", " anna "}, {"kind", "user"}},
       {"GET " + kApi + "/directory?q=+anna+&kind=user"},
       ok_reply("{\"items\":[]}")},
      {"directory_search sends the empty kind as it is",
       {{"cmd", "directory_search"}, {"q", "Анна"}, {"kind", ""}},
       {"GET " + kApi + "/directory?q=%D0%90%D0%BD%D0%BD%D0%B0&kind="},
       ok_reply("{\"items\":[]}")},

      // Departments and their members, 50 to a page by the server's cursor.
      {"directory_departments",
       {{"cmd", "directory_departments"}, {"path", "/org"}},
       {"GET " + kApi + "/directory/departments"},
       ok_reply("{\"items\":[{\"members_count\":0,\"path\":\"/org\",\"title\":\"Организация\"},"
                "{\"members_count\":51,\"path\":\"/org/big\",\"title\":\"big\"},"
                "{\"members_count\":2,\"path\":\"/org/it\",\"title\":\"it\"},"
                "{\"members_count\":1,\"path\":\"/org/sales\",\"title\":\"sales\"}]}")},
      {"directory_members without path",
       {{"cmd", "directory_members"}},
       {},
       message_reply("нужен path")},
      {"directory_members with the empty path",
       {{"cmd", "directory_members"}, {"path", ""}},
       {},
       message_reply("нужен path")},
      {"directory_members with a path that is not a text",
       {{"cmd", "directory_members"}, {"path", Json::array({"/org/it"})}},
       {},
       message_reply("нужен path")},
      {"directory_members of a small department: no cursor sent, none answered",
       {{"cmd", "directory_members"}, {"path", "/org/it"}},
       {"GET " + kApi + "/directory/members?path=%2Forg%2Fit&limit=50"},
       ok_reply("{\"items\":[" + kUser + "," + kAnna + "],\"next_cursor\":null}")},
      {"directory_members: the first page of a large department",
       {{"cmd", "directory_members"}, {"path", "/org/big"}, {"cursor", 7}},
       {"GET " + kApi + "/directory/members?path=%2Forg%2Fbig&limit=50"},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         // The command was given the number 7 as its cursor and the expected request has none: a
         // cursor that is not a text is left out, and the listing starts from the beginning.
         auto r = Json::parse(reply)["result"];
         // ASSERT rather than EXPECT, since the next line reads the first item.
         ASSERT_EQ(r["items"].size(), 50u);
         EXPECT_EQ(r["items"][0]["login"], "m01");
         ASSERT_TRUE(r["next_cursor"].is_string());
         // Kept for the next row, which uses {$next} both in its request and in the query it
         // expects. The check above makes sure that a text is stored and not null.
         d.vars["next"] = r["next_cursor"];
       }},
      {"directory_members: the next page by the cursor of the previous answer",
       {{"cmd", "directory_members"}, {"path", "/org/big"}, {"cursor", "{$next}"}},
       {"GET " + kApi + "/directory/members?path=%2Forg%2Fbig&cursor={$next}&limit=50"},
       "",
       {},
       [](InstanceFixture&, const std::string& reply) {
         auto r = Json::parse(reply)["result"];
         // 51 members less the 50 of the first page leave one.
         ASSERT_EQ(r["items"].size(), 1u);
         EXPECT_EQ(r["items"][0]["login"], "m51");
         // A null cursor marks the last page, the same answer a small department gives at once.
         EXPECT_EQ(r["next_cursor"], nullptr);
       }},
      {"directory_members: the server's refusal comes back unchanged",
       {{"cmd", "directory_members"}, {"path", "/nope"}},
       {"GET " + kApi + "/directory/members?path=%2Fnope&limit=50"},
       server_reply("нет такого отдела: /nope", "not_found")},

      // Counterparties: the query always, 50 to a page, a numeric offset.
      {"counterparties without arguments",
       {{"cmd", "counterparties"}},
       {"GET " + kApi + "/counterparties?q=&limit=50&offset=0"},
       ok_reply("{\"items\":[" + kRomashka + "," + kLutik + "],\"offset\":0,\"total\":2}")},
      {"counterparties with a query that is not a text and an offset",
       {{"cmd", "counterparties"}, {"q", false}, {"offset", 1}},
       {"GET " + kApi + "/counterparties?q=&limit=50&offset=1"},
       ok_reply("{\"items\":[" + kLutik + "],\"offset\":1,\"total\":2}")},
      {"counterparties with a query",
       {{"cmd", "counterparties"}, {"q", "ромашка"}},
       {"GET " + kApi +
        "/counterparties?q=%D1%80%D0%BE%D0%BC%D0%B0%D1%88%D0%BA%D0%B0&limit=50&offset=0"},
       ok_reply("{\"items\":[" + kRomashka + "],\"offset\":0,\"total\":1}")},
      {"counterparty_representatives without group_id",
       {{"cmd", "counterparty_representatives"}, {"id", "{$g:ООО Ромашка}"}},
       {},
       message_reply("нужен group_id")},
      {"counterparty_representatives with the empty group_id",
       {{"cmd", "counterparty_representatives"}, {"group_id", ""}},
       {},
       message_reply("нужен group_id")},
      {"counterparty_representatives: the id is a path segment",
       {{"cmd", "counterparty_representatives"}, {"group_id", "{$g:ООО Ромашка}"}},
       {"GET " + kApi + "/counterparties/{$g:ООО Ромашка}/representatives?"},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         // The scenario names no id for a representative and keep_seeded_ids() stores none, so it
         // is taken from the reply itself. at(0) throws on an empty list instead of adding an
         // item.
         auto rep = Json::parse(reply)["result"]["items"].at(0);
         // With the id put back in, the whole reply can still be compared as text, so an extra
         // member or another order would show.
         EXPECT_EQ(reply, ok_reply("{\"items\":[{\"display_name\":\"Пётр\",\"email\":"
                                   "\"petr@romashka.test\",\"id\":" +
                                   rep["id"].dump() + "}]}"));
         // The group id travels in the path alone; the GET carries no body.
         EXPECT_EQ(d.last_sent.at(0).body, "");
       }},
      {"counterparty_representatives: a blank id is not trimmed",
       {{"cmd", "counterparty_representatives"}, {"group_id", " "}},
       {"GET " + kApi + "/counterparties/%20/representatives?"},
       server_reply("контрагент не найден:  ", "not_found")},

      // Directory-service groups: 30 at most, no paging.
      {"ldap_groups without a query sends the empty one",
       {{"cmd", "ldap_groups"}, {"offset", 30}},
       {"GET " + kApi + "/ldap-groups?q=&limit=30"},
       ok_reply("{\"items\":[{\"dn\":\"cn=developers,ou=groups,dc=example,dc=test\",\"id\":"
                "\"{$g:developers}\",\"kind\":\"ldap_group\",\"members_count\":2,\"name\":"
                "\"developers\"}]}")},
      {"ldap_groups with a query",
       {{"cmd", "ldap_groups"}, {"q", "sales"}},
       {"GET " + kApi + "/ldap-groups?q=sales&limit=30"},
       ok_reply("{\"items\":[]}")},
      {"ldap_group_members without group_id",
       {{"cmd", "ldap_group_members"}, {"group_id", 3}},
       {},
       message_reply("нужен group_id")},
      {"ldap_group_members: the id is a query value",
       {{"cmd", "ldap_group_members"}, {"group_id", "{$g:developers}"}},
       {"GET " + kApi + "/ldap-groups/members?id={$g:developers}"},
       ok_reply("{\"items\":[" + kUser + "," + kAnna + "]}")},

      // The shares of a node with directory groups.
      {"node_ldap_shares without node_id",
       {{"cmd", "node_ldap_shares"}, {"node_id", ""}},
       {},
       message_reply("нужен node_id")},
      {"node_ldap_shares: a node id of one dot never leaves",
       {{"cmd", "node_ldap_shares"}, {"node_id", "."}},
       {},
       message_reply("недопустимый идентификатор в адресе: «.»")},
      {"node_ldap_shares lists the node's group shares",
       {{"cmd", "node_ldap_shares"}, {"node_id", "{/docs}"}},
       {"GET " + kApi + "/nodes/{/docs}/ldap-shares?"},
       "",
       [](InstanceFixture& d) {
         // None of the commands in this table creates a share, so it is added through the drive's
         // own client. This happens before the command, and the row's expected requests hold only
         // the GET of the listing.
         auto added = test::run(client::add_share(d.drive().client(), d.node_id("/docs"),
                                                  d.vars["g:developers"], "viewer"));
         ASSERT_TRUE(added) << added.error().display();
         // Every later row that writes {$share} depends on this id.
         d.vars["share"] = (*added)["id"];
       },
       [](InstanceFixture& d, const std::string& reply) {
         // kLdapShare still holds its placeholders, so it goes through fill() here, when the
         // share's id is known.
         EXPECT_EQ(reply, ok_reply("{\"items\":[" + fill(d, kLdapShare) + "]}"));
       }},
      {"ldap_share_sync without share_id",
       {{"cmd", "ldap_share_sync"}, {"id", "{$share}"}},
       {},
       message_reply("нужен share_id")},
      {"ldap_share_sync answers the share as the server has it now",
       {{"cmd", "ldap_share_sync"}, {"share_id", "{$share}"}},
       {"POST " + kApi + "/ldap-shares/{$share}/sync?"},
       "",
       [](InstanceFixture& d) {
         // Moves the server's clock from 09:00:00 to 09:01:00. Without it a share returned with
         // its old synced_at would look the same as one just synced.
         d.drive().control("POST", "/clock", {{"advance_s", 60}});
       },
       [](InstanceFixture& d, const std::string& reply) {
         // Works on a copy, as kLdapShare is shared with the listing row. Both times are 9
         // characters long, so only the minute changes and the rest of the share has to come back
         // as before.
         std::string now = kLdapShare;
         now.replace(now.find("09:00:00Z"), 9, "09:01:00Z");
         EXPECT_EQ(reply, ok_reply(fill(d, now)));
         // The sync is a POST without a body; the share is named by the path alone.
         EXPECT_EQ(d.last_sent.at(0).body, "");
       }},
      {"ldap_share_remove with the empty share_id",
       {{"cmd", "ldap_share_remove"}, {"share_id", ""}},
       {},
       message_reply("нужен share_id")},
      {"ldap_share_remove answers ok once the server removed it",
       {{"cmd", "ldap_share_remove"}, {"share_id", "{$share}"}},
       {"DELETE " + kApi + "/ldap-shares/{$share}"},
       ok_reply("{\"ok\":true}"),
       {},
       [](InstanceFixture& d, const std::string&) {
         // The reply says only ok, so the removal is confirmed by listing the node's shares again.
         // The second argument stands in parentheses because the preprocessor would otherwise
         // split the macro at the comma inside the braces.
         EXPECT_EQ(d.result({{"cmd", "node_ldap_shares"}, {"node_id", d.node_id("/docs")}}),
                   (Json{{"items", Json::array()}}));
       }},
      {"ldap_share_remove of a share no longer there is the server's refusal",
       {{"cmd", "ldap_share_remove"}, {"share_id", "{$share}"}},
       {"DELETE " + kApi + "/ldap-shares/{$share}"},
       server_reply("доступ группы не найден: {$share}", "not_found")},
      {"ldap_share_remove answers ok whatever the server's success body",
       {{"cmd", "ldap_share_remove"}, {"share_id", "s 1"}},
       {"DELETE " + kApi + "/ldap-shares/s%201"},
       ok_reply("{\"ok\":true}"),
       [](InstanceFixture& d) {
         // Sets up a success answer whose body says "removed": false. The command still has to
         // answer ok, so the status decides and the body is not read into the result. The path is
         // given in its escaped form, s%201 for "s 1", as it appears in the request.
         d.script({{"method", "DELETE"},
                   {"path", kApi + "/ldap-shares/s%201"},
                   {"status", 200},
                   {"body", {{"removed", false}}}});
       }},
  };
  run_rows(d, rows);

  // The offset of counterparties counts only as a plain non-negative integer;
  // every other way of writing it starts from the beginning.
  struct Offset {
    std::string written;  // the "offset" member as the caller wrote it
    std::string sent;     // the offset that reached the server
  };
  // 18446744073709551615 is the largest unsigned 64-bit number and is sent digit for digit; one
  // more no longer fits and is sent as 0. 100.0, 1e2 and 1E2 equal 100 in value, yet count as
  // fractions by the way they are written and also give 0.
  const std::vector<Offset> offsets = {
      {"\"offset\":100", "100"},   {"\"offset\":18446744073709551615", "18446744073709551615"},
      {"\"offset\":\"100\"", "0"}, {"\"offset\":100.0", "0"},
      {"\"offset\":1e2", "0"},     {"\"offset\":1E2", "0"},
      {"\"offset\":-1", "0"},      {"\"offset\":null", "0"},
      {"\"offset\":true", "0"},    {"\"offset\":18446744073709551616", "0"},
  };
  for (const auto& o : offsets) {
    SCOPED_TRACE(o.written);
    // Empties the log, so the comparison below sees the requests of this call alone.
    d.take_requests();
    std::string reply = call_text(d, "counterparties", o.written);
    // Comparing the whole list also shows that exactly one request was sent.
    EXPECT_EQ(
        lines(d.take_requests()),
        std::vector<std::string>{"GET " + kApi + "/counterparties?q=&limit=50&offset=" + o.sent});
    // An offset that does not count is no error: the command still answers ok. A reply without
    // "ok" reads as false and fails.
    EXPECT_EQ(Json::parse(reply).value("ok", false), true) << reply;
  }
}

}  // namespace
}  // namespace bm::test
