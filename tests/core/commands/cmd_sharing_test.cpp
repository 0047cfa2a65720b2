// The sharing commands through bm_call against the devserver: the order of
// the argument checks, the requests and bodies that reached the server, the
// replies, and how share_decline finds the signed-in user's own share.

#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "core/commands/cmd_rows.h"
#include "core/support/run.h"
#include "instance/service.h"

namespace bm::test {
namespace {

using Json = nlohmann::json;

// Expected text of the refusal share_decline gives when no listed share matches the signed-in
// user. The rows below expect it for a group's share, but also for a recipient kind of USER, for a
// node with no shares and for a user record without an id, so the wording does not tell which of
// these cases was met.
const std::string kGroupShare =
    "Доступ выдан группе или команде: отказаться от него может только владелец папки.";

// Adds a share as it stands at the devserver; its id.
std::string put_share(InstanceFixture& d, const std::string& node, const std::string& recipient,
                      const Json& view = nullptr) {
  // The share goes in through the devserver's control road, so no sharing command has to work
  // before the rows run. recipient_id says who the share is for, while view sets what the record
  // shows as its recipient. The two may disagree, as in the share for me that shows "u:" + third.
  Json share = {{"node_id", d.node_id(node)}, {"recipient_id", recipient}};
  // A null view adds no "recipient" key at all. A view such as {"kind": null} is an object and not
  // null, so it is sent with the null inside it.
  if (!view.is_null()) share["recipient"] = view;
  Json answer = d.drive().control("POST", "/sharing", Json{{"share", share}});
  // ASSERT macros return without a value and so cannot be used in a function that returns a
  // string; a bad answer is recorded as a failure and the function goes on.
  EXPECT_TRUE(answer.is_object() && answer.contains("share_id")) << answer.dump();
  // An object without share_id gives the empty string as the id.
  return answer.value("share_id", std::string());
}

// The signed-in user "user" owns the first storage; "owner" owns "other",
// whose folders carry the shares that share_decline looks through.
Json scenario() {
  // The depth of the braces decides what Json builds: a list whose elements are all pairs that
  // begin with a text becomes an object, any other list an array. The value of "groups" is
  // therefore an array holding one object; with one level of braces less it would be the object
  // itself. "user" is a member of "team", so a share for the team concerns the signed-in user
  // without being the user's own.
  return Json{
      {"users",
       {{{"login", "user"}, {"password", "password"}, {"display_name", "Пользователь"}},
        {{"login", "owner"}, {"password", "owner-pw"}, {"display_name", "Владелец"}},
        {{"login", "third"}, {"password", "third-pw"}, {"display_name", "Третий"}}}},
      {"storages",
       {{{"owner", "user"}, {"folders", {"docs"}}, {"files", {{"docs/a.txt", "a"}}}},
        {{"owner", "owner"},
         {"title", "other"},
         {"folders", {"direct", "prefixed", "bare", "capitals", "group", "two"}}}}},
      {"groups", {{{"name", "team"}, {"members", {"user"}}}}},
  };
}

// One fixture and one devserver serve the whole table, so rows see what earlier rows left behind.
// The first successful share_add stores the id "given", which the update, outgoing and remove rows
// then use, and the decline rows use up the shares set up here. Moving, dropping or inserting a
// row can change the outcome of later ones.
TEST(CmdSharing, Table) {
  InstanceFixture d(scenario());
  // Ends the test at once, since the ids below can only be read from a devserver that has started
  // and been seeded.
  ASSERT_TRUE(d.ok()) << d.error();
  // The seeded data gives the id of a user by login and the id of a group by name.
  const auto& users = d.drive().seeded()["users"];
  // These ids are bare. A share may show the same user as "u:" followed by the id, and the decline
  // rows expect both forms to match.
  const std::string me = users["user"], third = users["third"];
  const std::string team = d.drive().seeded()["groups"]["team"];
  // The hooks in the rows capture nothing and cannot see the local variables here, so they read
  // ids from d.vars. The same map feeds the {$name} placeholders in arguments, requests and
  // replies.
  d.vars["me"] = me;
  d.vars["third"] = third;

  // The shares that share_decline searches, in the order the lists show them.
  d.vars["direct"] = put_share(d, "/other:direct", me);
  // The shown recipient has the prefixed id and no kind in its view; the row for this folder
  // expects a match.
  d.vars["prefixed"] = put_share(d, "/other:prefixed", me, {{"id", "u:" + me}});
  // A null kind must not stand in the way of a match on the user id.
  d.vars["bare"] = put_share(d, "/other:bare", me, {{"kind", nullptr}});
  // The recipient really is the signed-in user, but the kind is compared with its case, so
  // share_decline has to pass this share over.
  d.vars["capitals"] = put_share(d, "/other:capitals", me, {{"kind", "USER"}});
  // The id is not kept, because no row names this share: the decline of its folder must end in a
  // refusal before any share id is sent.
  put_share(d, "/other:group", team);
  // The first three shares of "two" must all be skipped: this one is for another user, the next
  // for the team, and the third shows another user's id.
  put_share(d, "/other:two", third);
  put_share(d, "/other:two", team);
  // Made for the signed-in user but shown as belonging to "third". Skipping it proves that the
  // match goes by the recipient shown in the list.
  put_share(d, "/other:two", me, {{"id", "u:" + third}});
  // Fourth in the list and the first that matches, so this is the id the row for "two" expects in
  // its decline request.
  d.vars["first"] = put_share(d, "/other:two", me, {{"kind", "user"}, {"id", "u:" + me}});
  // Matches as well, but comes after the first match and so stays undeclined in that row. A later
  // row puts this id in a scripted list and needs the share to be still there.
  d.vars["second"] = put_share(d, "/other:two", me);

  // A placeholder for the node's id, replaced when the row is run. Scripted answers are built in
  // the hooks, which call d.node_id themselves.
  const std::string docs = "{/docs}";
  // A row holds its name, the command, the requests expected at the server, the expected reply, a
  // hook that runs before the command and one that runs after it. An empty request list means that
  // nothing may be sent. An empty reply text leaves the reply to the last hook, which is needed
  // where it carries an id that is not known beforehand.
  std::vector<Row> rows = {
      // shares_list
      {"an unknown storage comes before the missing node_id",
       {{"cmd", "shares_list"}, {"storage_key", "nope"}},
       {},
       message_reply("хранилище nope не добавлено")},
      {"shares_list without node_id", {{"cmd", "shares_list"}}, {}, message_reply("нужен node_id")},
      {"shares_list with node_id as a number",
       {{"cmd", "shares_list"}, {"node_id", 5}},
       {},
       message_reply("нужен node_id")},
      {"shares_list with the empty node_id goes to the server",
       {{"cmd", "shares_list"}, {"node_id", ""}},
       {"GET " + kApi + "/nodes//shares"},
       ""},
      {"shares_list passes the server's answer through",
       {{"cmd", "shares_list"}, {"node_id", docs}},
       {"GET " + kApi + "/nodes/" + docs + "/shares"},
       ok_reply("{\"items\":[{\"a\":null,\"id\":\"s\",\"z\":[2,1]}],\"x\":1.5}"),
       [](InstanceFixture& d) {
         // The body is given as text with its keys out of order: x before items, and z, id, a
         // inside the item. The expected reply has them sorted, since Json keeps object keys in
         // order, while the array [2,1], the null and 1.5 come back unchanged.
         d.script({{"method", "GET"},
                   {"path", kApi + "/nodes/" + d.node_id("/docs") + "/shares"},
                   {"body", "{\"x\":1.5,\"items\":[{\"z\":[2,1],\"id\":\"s\",\"a\":null}]}"},
                   {"headers", {{"Content-Type", "application/json"}}}});
       }},

      // share_add
      {"share_add without node_id",
       {{"cmd", "share_add"}, {"recipient_id", "{$third}"}},
       {},
       message_reply("нужен node_id")},
      {"share_add without recipient_id",
       {{"cmd", "share_add"}, {"node_id", docs}},
       {},
       message_reply("нужен recipient_id")},
      {"share_add with recipient_id as a number",
       {{"cmd", "share_add"}, {"node_id", docs}, {"recipient_id", 7}},
       {},
       message_reply("нужен recipient_id")},
      {"share_add without role grants viewer",
       {{"cmd", "share_add"}, {"node_id", docs}, {"recipient_id", "{$third}"}},
       {"POST " + kApi + "/nodes/" + docs + "/shares"},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         // Compares the exact text, so a further key in the body would fail too. The node id
         // belongs to the path and must not appear here.
         EXPECT_EQ(body(d), "{\"recipient_id\":\"" + d.vars["third"] + "\",\"role\":\"viewer\"}");
         auto r = Json::parse(reply)["result"];
         EXPECT_EQ(r["role"], "viewer");
         EXPECT_EQ(r["recipient"]["id"], d.vars["third"]);
         // Kept for the update, outgoing and remove rows, which name it as {$given}; they cannot
         // run before this one.
         d.vars["given"] = r["id"];
       }},
      {"share_add passes the role as given",
       {{"cmd", "share_add"}, {"node_id", docs}, {"recipient_id", "{$third}"}, {"role", "editor"}},
       {"POST " + kApi + "/nodes/" + docs + "/shares"},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         // The same node and recipient as in the row before, now with another role. The new id is
         // not stored, because later rows go on using "given".
         EXPECT_EQ(body(d), "{\"recipient_id\":\"" + d.vars["third"] + "\",\"role\":\"editor\"}");
         EXPECT_EQ(Json::parse(reply)["result"]["role"], "editor");
       }},
      {"share_add with the empty node_id goes to the server",
       {{"cmd", "share_add"}, {"node_id", ""}, {"recipient_id", ""}},
       {"POST " + kApi + "/nodes//shares"},
       "",
       {},
       sent_body("{\"recipient_id\":\"\",\"role\":\"viewer\"}")},
      {"share_add answered without a body replies null",
       {{"cmd", "share_add"}, {"node_id", docs}, {"recipient_id", "{$third}"}},
       {"POST " + kApi + "/nodes/" + docs + "/shares"},
       ok_reply("null"),
       [](InstanceFixture& d) {
         // A 201 with no body. As the answer is scripted, the expected null does not depend on
         // what the devserver would return for a repeated share.
         d.script({{"method", "POST"},
                   {"path", kApi + "/nodes/" + d.node_id("/docs") + "/shares"},
                   {"status", 201}});
       }},

      // share_update and share_remove
      {"share_update without either asks for share_id",
       {{"cmd", "share_update"}},
       {},
       message_reply("нужен share_id")},
      {"share_update without role",
       {{"cmd", "share_update"}, {"share_id", "{$given}"}},
       {},
       message_reply("нужна role")},
      {"share_update with role as a number",
       {{"cmd", "share_update"}, {"share_id", "{$given}"}, {"role", 1}},
       {},
       message_reply("нужна role")},
      {"share_update sends the role",
       {{"cmd", "share_update"}, {"share_id", "{$given}"}, {"role", "commenter"}},
       {"PATCH " + kApi + "/shares/{$given}"},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         // The share id travels in the path, so the role is the sole key of the body.
         EXPECT_EQ(body(d), "{\"role\":\"commenter\"}");
         auto r = Json::parse(reply)["result"];
         EXPECT_EQ(r["id"], d.vars["given"]);
         EXPECT_EQ(r["role"], "commenter");
       }},
      {"share_update passes the server's refusal on",
       {{"cmd", "share_update"}, {"share_id", "{$given}"}, {"role", "god"}},
       {"PATCH " + kApi + "/shares/{$given}"},
       "{\"ok\":false,\"error\":\"role: одна из viewer, commenter, editor, co_owner\",\"code\":"
       "\"bad_request\"}"},
      {"shares_outgoing lists the shares the user made",
       {{"cmd", "shares_outgoing"}},
       {"GET " + kApi + "/shares/outgoing"},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         // Two share_add rows reached the devserver's own handling with the same node and
         // recipient, yet one share is listed, and under the id of the first. The shares put up by
         // put_share belong to the other storage and must not show up here.
         auto items = Json::parse(reply)["result"]["items"];
         // Must stop here on an empty list: items is not const, so items[0] would quietly add a
         // null element instead of failing.
         ASSERT_EQ(items.size(), 1u) << reply;
         EXPECT_EQ(items[0]["id"], d.vars["given"]);
       }},
      {"share_remove without share_id",
       {{"cmd", "share_remove"}, {"share_id", true}},
       {},
       message_reply("нужен share_id")},
      {"share_remove answers ok",
       {{"cmd", "share_remove"}, {"share_id", "{$given}"}},
       {"DELETE " + kApi + "/shares/{$given}"},
       ok_reply("{\"ok\":true}")},
      {"share_remove answers ok whatever body comes with the success",
       {{"cmd", "share_remove"}, {"share_id", "s-1"}},
       {"DELETE " + kApi + "/shares/s-1"},
       ok_reply("{\"ok\":true}"),
       [](InstanceFixture& d) {
         // The id s-1 exists in this script alone. The body is no valid JSON, which proves that a
         // success status is enough and the body does not have to parse.
         d.script({{"method", "DELETE"}, {"path", kApi + "/shares/s-1"}, {"body", "not json"}});
       }},
      {"share_remove of a share no longer there is the server's refusal",
       {{"cmd", "share_remove"}, {"share_id", "{$given}"}},
       {"DELETE " + kApi + "/shares/{$given}"},
       "",
       {},
       [](InstanceFixture&, const std::string& reply) {
         // Relies on the earlier row that removed this very share. Just the code is compared, not
         // the message.
         EXPECT_EQ(Json::parse(reply)["code"], "not_found") << reply;
       }},

      // share_decline
      {"share_decline: an unknown storage first",
       {{"cmd", "share_decline"}, {"storage_key", ""}, {"share_id", 3}},
       {},
       message_reply("хранилище  не добавлено")},
      {"share_decline without share_id or node_id",
       {{"cmd", "share_decline"}},
       {},
       message_reply("нужен node_id или share_id")},
      {"share_decline with share_id as a number and no node_id",
       {{"cmd", "share_decline"}, {"share_id", 12}},
       {},
       message_reply("нужен node_id или share_id")},
      {"share_decline with a share_id declines it without looking for it",
       {{"cmd", "share_decline"}, {"share_id", "{$direct}"}, {"node_id", "{/other:prefixed}"}},
       {"POST " + kApi + "/shares/{$direct}/decline"},
       ok_reply("{\"ok\":true}"),
       {},
       sent_body("{}")},
      {"share_decline with the empty share_id sends it",
       {{"cmd", "share_decline"}, {"share_id", ""}},
       {"POST " + kApi + "/shares//decline"},
       ""},
      {"share_decline finds the share under the prefixed user id",
       {{"cmd", "share_decline"}, {"node_id", "{/other:prefixed}"}},
       {"GET " + kApi + "/me", "GET " + kApi + "/nodes/{/other:prefixed}/shares",
        "POST " + kApi + "/shares/{$prefixed}/decline"},
       ok_reply("{\"ok\":true}"),
       {},
       [](InstanceFixture& d, const std::string&) { EXPECT_EQ(d.last_sent.at(2).body, "{}"); }},
      {"share_decline finds the bare user id without a kind",
       {{"cmd", "share_decline"}, {"node_id", "{/other:bare}"}},
       {"GET " + kApi + "/me", "GET " + kApi + "/nodes/{/other:bare}/shares",
        "POST " + kApi + "/shares/{$bare}/decline"},
       ok_reply("{\"ok\":true}")},
      {"share_decline: the kind USER in capitals is not the user",
       {{"cmd", "share_decline"}, {"node_id", "{/other:capitals}"}},
       {"GET " + kApi + "/me", "GET " + kApi + "/nodes/{/other:capitals}/shares"},
       "{\"ok\":false,\"error\":\"" + kGroupShare + "\",\"code\":\"group_share\"}"},
      {"share_decline of a group's share is refused and nothing is declined",
       {{"cmd", "share_decline"}, {"node_id", "{/other:group}"}},
       {"GET " + kApi + "/me", "GET " + kApi + "/nodes/{/other:group}/shares"},
       "{\"ok\":false,\"error\":\"" + kGroupShare + "\",\"code\":\"group_share\"}",
       {},
       [](InstanceFixture& d, const std::string&) {
         // The refusal is the server-style error the app shows: 409, no retry.
         Request request{"share_decline", Json{{"node_id", d.node_id("/other:group")}}};
         // The row has seen the refusal as reply text. The command is run again through
         // handle_command to examine the CoreError itself, whose status and optional fields that
         // text does not carry. Repeating it is possible because the refused command changed
         // nothing.
         auto outcome = test::run(handle_command(d.service(), std::move(request)));
         // error() is read next, so a success has to end the hook here.
         ASSERT_FALSE(outcome);
         const CoreError& e = outcome.error();
         EXPECT_EQ(e.kind(), CoreError::Kind::Api);
         // No server answer had this status: both requests were successful reads, and the command
         // itself makes up the 409.
         EXPECT_EQ(e.http_status(), 409);
         EXPECT_EQ(e.detail().code, "group_share");
         EXPECT_EQ(e.detail().message, kGroupShare);
         EXPECT_FALSE(e.detail().retry_after_s);
         EXPECT_FALSE(e.detail().action);
         // Takes the requests of the second run: GET /me and the list of shares. The count is 2
         // and not 4 because those of the row's own run were taken before this hook.
         auto sent = lines(d.take_requests());
         EXPECT_EQ(sent.size(), 2u);
         for (const auto& line : sent) EXPECT_EQ(line.find("decline"), std::string::npos) << line;
       }},
      {"share_decline of a node without shares is refused",
       {{"cmd", "share_decline"}, {"node_id", docs}},
       {"GET " + kApi + "/me", "GET " + kApi + "/nodes/" + docs + "/shares"},
       "{\"ok\":false,\"error\":\"" + kGroupShare + "\",\"code\":\"group_share\"}"},
      {"share_decline skips others' and the group's shares and takes the first match",
       {{"cmd", "share_decline"}, {"node_id", "{/other:two}"}},
       {"GET " + kApi + "/me", "GET " + kApi + "/nodes/{/other:two}/shares",
        "POST " + kApi + "/shares/{$first}/decline"},
       ok_reply("{\"ok\":true}")},
      {"share_decline skips items that are no match in shape",
       {{"cmd", "share_decline"}, {"node_id", docs}},
       {"GET " + kApi + "/me", "GET " + kApi + "/nodes/" + docs + "/shares",
        "POST " + kApi + "/shares/{$second}/decline"},
       ok_reply("{\"ok\":true}"),
       [](InstanceFixture& d) {
         // Read from d.vars, as the hook has no access to the local variable of the same name.
         const std::string me = d.vars["me"];
         // The items up to "other-case" each break one condition: no object, no recipient, a
         // recipient as text, a kind and id as numbers, a share id as a number, and a prefix in
         // capitals. Then {$second} matches with a null kind and the bare id. "later" would match
         // too, so declining {$second} also proves that the search stops at the first match.
         Json items = Json::array({
             "text",
             {{"id", "no-recipient"}},
             {{"id", "recipient-text"}, {"recipient", "u:" + me}},
             {{"id", "kind-number"}, {"recipient", {{"kind", 1}, {"id", 5}}}},
             {{"id", 9}, {"recipient", {{"kind", "user"}, {"id", me}}}},
             {{"id", "other-case"}, {"recipient", {{"id", "U:" + me}}}},
             {{"id", "{$second}"}, {"recipient", {{"kind", nullptr}, {"id", me}}}},
             {{"id", "later"}, {"recipient", {{"id", me}}}},
         });
         Json answer = {{"items", items}};
         // The script answers the GET alone; the decline goes to the devserver, so {$second} must
         // become the id of a real share. fill works on text, hence the dump and the parse back
         // into Json.
         d.script({{"method", "GET"},
                   {"path", kApi + "/nodes/" + d.node_id("/docs") + "/shares"},
                   {"body", Json::parse(fill(d, answer.dump()))}});
       }},
      {"share_decline without a user id in the user's record is refused",
       {{"cmd", "share_decline"}, {"node_id", "{/other:two}"}},
       {"GET " + kApi + "/me", "GET " + kApi + "/nodes/{/other:two}/shares"},
       "{\"ok\":false,\"error\":\"" + kGroupShare + "\",\"code\":\"group_share\"}",
       [](InstanceFixture& d) {
         // The record has a login but no id. The list is still requested, and the outcome is the
         // ordinary refusal instead of an error of its own.
         d.script({{"method", "GET"}, {"path", kApi + "/me"}, {"body", {{"login", "user"}}}});
       }},
      {"share_decline: a failing user record ends it before the list",
       {{"cmd", "share_decline"}, {"node_id", "{/other:two}"}},
       {"GET " + kApi + "/me"},
       "{\"ok\":false,\"error\":\"нет\",\"code\":\"forbidden\"}",
       [](InstanceFixture& d) {
         // The code and message of the scripted error object reappear in the reply. The next row
         // gets past GET /me again, so this answer does not outlast its row.
         d.script({{"method", "GET"},
                   {"path", kApi + "/me"},
                   {"status", 403},
                   {"body", {{"error", {{"code", "forbidden"}, {"message", "нет"}}}}}});
       }},
      {"share_decline: a failing list is the command's failure",
       {{"cmd", "share_decline"}, {"node_id", "missing"}},
       {"GET " + kApi + "/me", "GET " + kApi + "/nodes/missing/shares"},
       "{\"ok\":false,\"error\":\"узел не найден: missing\",\"code\":\"not_found\"}"},

      // share_policy and access_summary
      {"share_policy passes the policy through",
       {{"cmd", "share_policy"}},
       {"GET " + kApi + "/share-policy?"},
       ok_reply(
           "{\"counterparties_allowed\":true,\"external_allowed\":true,\"max_role\":\"co_owner\","
           "\"roles\":[\"viewer\",\"commenter\",\"editor\",\"co_owner\"]}")},
      {"access_summary without node_id",
       {{"cmd", "access_summary"}},
       {},
       message_reply("нужен node_id")},
      {"access_summary refuses the empty node_id",
       {{"cmd", "access_summary"}, {"node_id", ""}},
       {},
       message_reply("нужен node_id")},
      {"access_summary passes the summary through",
       {{"cmd", "access_summary"}, {"node_id", "{/other:capitals}"}},
       {"GET " + kApi + "/nodes/{/other:capitals}/access-summary?"},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         // The share in "capitals" is still there because its decline was refused in an earlier
         // row.
         auto r = Json::parse(reply)["result"];
         EXPECT_EQ(r["node_id"], d.node_id("/other:capitals"));
         EXPECT_EQ(r["shares"][0]["id"], d.vars["capitals"]);
       }},

      // reshare_request
      {"reshare_request without arguments sends the empty object",
       {{"cmd", "reshare_request"}},
       {"POST " + kApi + "/reshare-requests?"},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         // The command checks no argument itself: the empty object goes out and the refusal comes
         // from the server.
         EXPECT_EQ(body(d), "{}");
         EXPECT_EQ(Json::parse(reply)["code"], "bad_request") << reply;
       }},
      {"reshare_request copies its five keys as they stand",
       {{"cmd", "reshare_request"},
        {"role", "viewer"},
        {"node_id", "{/other:capitals}"},
        {"recipient_id", 5},
        {"message", nullptr},
        {"recipient_email", "x@example.test"},
        {"storage_key", "main"},
        {"extra", "no"}},
       {"POST " + kApi + "/reshare-requests?"},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         // Five keys are copied with their types, so the null message and the number 5 stay as
         // they are. storage_key and extra are left out, and the keys appear in sorted order, not
         // in that of the arguments.
         EXPECT_EQ(body(d), "{\"message\":null,\"node_id\":\"" + d.node_id("/other:capitals") +
                                "\",\"recipient_email\":\"x@example.test\",\"recipient_id\":5,"
                                "\"role\":\"viewer\"}");
         auto r = Json::parse(reply)["result"];
         EXPECT_EQ(r["status"], "pending");
         EXPECT_EQ(r["recipient_id"], 5);
       }},

      // send_by_mail
      {"send_by_mail: an unknown storage first",
       {{"cmd", "send_by_mail"}, {"storage_key", "z"}},
       {},
       message_reply("хранилище z не добавлено")},
      {"send_by_mail refuses the empty node_id",
       {{"cmd", "send_by_mail"}, {"node_id", ""}, {"to", "a@example.test"}},
       {},
       message_reply("нужен node_id")},
      {"send_by_mail without mode sends to alone",
       {{"cmd", "send_by_mail"}, {"node_id", "{/docs/a.txt}"}, {"to", "a@example.test"}},
       {"POST " + kApi + "/nodes/{/docs/a.txt}/send-by-mail?"},
       ok_reply("{\"mode\":\"link\",\"sent\":[\"a@example.test\"]}"),
       {},
       sent_body("{\"to\":\"a@example.test\"}")},
      {"send_by_mail copies to, message and mode; the node stays in the path",
       {{"cmd", "send_by_mail"},
        {"node_id", "{/docs/a.txt}"},
        {"mode", "attachment"},
        {"message", "файл"},
        {"to", {"a@example.test", "b@example.test"}},
        {"role", "x"}},
       {"POST " + kApi + "/nodes/{/docs/a.txt}/send-by-mail?"},
       ok_reply("{\"mode\":\"attachment\",\"sent\":[\"a@example.test\",\"b@example.test\"]}"),
       {},
       sent_body("{\"message\":\"файл\",\"mode\":\"attachment\",\"to\":[\"a@example.test\","
                 "\"b@example.test\"]}")},
  };
  // Placeholders have to be filled row by row: {$given} has no value while the table is being
  // built.
  run_rows(d, rows);
}

}  // namespace
}  // namespace bm::test
