// The public link commands through bm_call against the devserver: the order
// of the argument checks, the bodies that reached the server key by key and
// byte for byte, and the replies.

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/commands/cmd_rows.h"
#include "frame/frame.h"

namespace bm::test {
namespace {

using Json = nlohmann::json;

// A link_create row whose only check is the body that reached the server.
Row create(std::string name, Json extra, std::string expected) {
  // "{/docs/a.txt}" is a placeholder for the id the devserver gave that path, and the expected
  // request line below uses the same one, so a row can be written before the id is known. Rows
  // that hand a path to the devserver themselves use d.node_id("/docs/a.txt") instead.
  Json request = {{"cmd", "link_create"}, {"node_id", "{/docs/a.txt}"}};
  // Keys in extra are added to the two above and would replace a key of the same name. extra has
  // to be a JSON object, since update throws on other types.
  request.update(extra);
  // The empty reply text and the empty hook leave the body check at the end as the row's verdict.
  // An empty reply text sets no expectation: other rows with "" go on to parse a real JSON reply.
  return Row{std::move(name),
             std::move(request),
             {"POST " + kApi + "/nodes/{/docs/a.txt}/links"},
             "",
             {},
             sent_body(std::move(expected))};
}

// One bm_call with the request text as it stands (numbers keep their written
// form, which a JSON value would not); the reply text.
std::string call_raw(InstanceFixture& d, const std::string& members) {
  // members is pasted in unescaped, so it must be a non-empty, comma-separated list of JSON
  // members without the outer braces. For example "cmd":"x" gives {"instance":"...","cmd":"x"},
  // while an empty list would leave a trailing comma and no valid JSON.
  std::string text = "{\"instance\":\"" + d.instance() + "\"," + members + "}";
  char* reply = call_instance(text.c_str());
  // The text is copied before the buffer is released. A null reply becomes the empty string,
  // because building a std::string from a null pointer is undefined.
  std::string out = reply ? reply : "";
  // The reply buffer belongs to the caller. free accepts null, so the null case needs no branch
  // here.
  std::free(reply);
  return out;
}

// All rows share one fixture and depend on their order: the link made by an early link_create row
// is the one that the link_update, link_email, link_email_code and link_delete rows work on.
// Moving or removing that row breaks those that follow. After the table, the same fixture serves a
// second part that sends request texts JSON values could not express.
TEST(CmdLinks, Table) {
  // One folder with one small file is enough: the rows need a node to hang links on, not its
  // content.
  InstanceFixture d(Json{{"folders", {"docs"}}, {"files", {{"docs/a.txt", "a"}}}});
  ASSERT_TRUE(d.ok()) << d.error();
  const std::string a = "{/docs/a.txt}";
  // The expected request line is compared with its query mark. These POST lines have none, while
  // the link_offers, PATCH, email and email-code lines end in a bare "?", so the mark must be kept
  // or left off exactly as written.
  const std::string links = "POST " + kApi + "/nodes/" + a + "/links";
  // An empty list of requests states that the command was refused before anything was sent, which
  // is how the rows tell the command's own argument checks from the server's refusals. So
  // links_list with an empty node_id still lists a GET, while link_update with an empty link_id
  // lists nothing.
  std::vector<Row> rows = {
      {"link_policy passes the policy through",
       {{"cmd", "link_policy"}},
       {"GET " + kApi + "/link-policy"},
       ok_reply(
           "{\"accesses\":[\"view\",\"download\",\"edit\"],\"allowed\":true,\"approval_required\":"
           "false,\"max_expires_in_days\":365,\"password_required\":false}")},
      {"link_offers passes the offers through",
       {{"cmd", "link_offers"}},
       {"GET " + kApi + "/link-offers?"},
       ok_reply("{\"items\":[{\"access\":\"view\",\"expires_in_days\":7,\"id\":1,\"title\":"
                "\"Просмотр на "
                "неделю\"},{\"access\":\"download\",\"expires_in_days\":30,\"id\":2,\"title\":"
                "\"Скачивание на месяц\"}]}")},
      {"link_offers: an unknown storage first",
       {{"cmd", "link_offers"}, {"storage_key", "x"}},
       {},
       message_reply("хранилище x не добавлено")},

      // links_list
      {"links_list without node_id", {{"cmd", "links_list"}}, {}, message_reply("нужен node_id")},
      {"links_list of a node without links",
       {{"cmd", "links_list"}, {"node_id", a}},
       {"GET " + kApi + "/nodes/" + a + "/links"},
       ok_reply("{\"items\":[]}")},
      {"links_list with the empty node_id goes to the server",
       {{"cmd", "links_list"}, {"node_id", ""}},
       {"GET " + kApi + "/nodes//links"},
       ""},

      // link_create: the checks, then the body key by key
      {"link_create: an unknown storage before the missing node_id",
       {{"cmd", "link_create"}, {"storage_key", "nope"}},
       {},
       message_reply("хранилище nope не добавлено")},
      {"link_create without node_id",
       {{"cmd", "link_create"}, {"access", "edit"}},
       {},
       message_reply("нужен node_id")},
      {"link_create with node_id as a number",
       {{"cmd", "link_create"}, {"node_id", 3}},
       {},
       message_reply("нужен node_id")},
      {"link_create with node_id alone asks for view",
       {{"cmd", "link_create"}, {"node_id", a}},
       {links},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         // The body is compared as text, so the order of keys and the spacing count as well as the
         // values. The access key was not in the request: the command adds "view" itself.
         EXPECT_EQ(body(d), "{\"access\":\"view\"}");
         // A reply that is not JSON makes parse throw, which fails the test. An absent key reads
         // as null here, so the checks below fail on it and do not crash.
         auto r = Json::parse(reply)["result"];
         EXPECT_EQ(r["access"], "view");
         EXPECT_TRUE(r["url"].is_string());
         // Keeps the new link's id under "link", which later rows write as {$link} in their
         // requests and expected lines. This has to run before the first of them.
         d.vars["link"] = r["id"];
       }},
      create("access: any text, also the empty one", {{"access", ""}}, "{\"access\":\"\"}"),
      create("access: not a text is view", {{"access", 5}}, "{\"access\":\"view\"}"),
      create("expires_in_days and downloads_limit: whole numbers",
             {{"expires_in_days", 7}, {"downloads_limit", 0}},
             "{\"access\":\"view\",\"downloads_limit\":0,\"expires_in_days\":7}"),
      create("expires_in_days and downloads_limit: texts and fractions are left out",
             {{"expires_in_days", "7"}, {"downloads_limit", 7.5}}, "{\"access\":\"view\"}"),
      create("require_identity: a boolean", {{"require_identity", false}},
             "{\"access\":\"view\",\"require_identity\":false}"),
      create("require_identity: the text true is left out", {{"require_identity", "true"}},
             "{\"access\":\"view\"}"),
      create("empty texts are left out", {{"expires_at", ""}, {"password", ""}, {"name", ""}},
             "{\"access\":\"view\"}"),
      create("texts of the wrong type are left out",
             {{"expires_at", 1}, {"password", true}, {"name", {"x"}}}, "{\"access\":\"view\"}"),
      create("expires_at is not parsed and name is not trimmed",
             {{"expires_at", "завтра"}, {"name", " отчёт "}},
             "{\"access\":\"view\",\"expires_at\":\"завтра\",\"name\":\" отчёт \"}"),
      create("offer_id: a decimal text becomes a number", {{"offer_id", " +42 "}},
             "{\"access\":\"view\",\"offer_id\":42}"),
      create("offer_id: a number is sent as it stands", {{"offer_id", -3}},
             "{\"access\":\"view\",\"offer_id\":-3}"),
      create("offer_id: null is left out", {{"offer_id", nullptr}}, "{\"access\":\"view\"}"),
      create("offer_id: a refused text is left out", {{"offer_id", "-1"}}, "{\"access\":\"view\"}"),
      create("offer_id: one above 64 bits is left out", {{"offer_id", "18446744073709551616"}},
             "{\"access\":\"view\"}"),
      create("offer_id: a boolean is left out", {{"offer_id", true}}, "{\"access\":\"view\"}"),
      create("emails: the empty array is left out", {{"emails", Json::array()}},
             "{\"access\":\"view\"}"),
      create("emails: a text is left out", {{"emails", "a@example.test"}}, "{\"access\":\"view\"}"),
      create("emails: an array goes as given, its items unchecked",
             {{"emails", {1, nullptr, "a@x"}}},
             "{\"access\":\"view\",\"emails\":[1,null,\"a@x\"]}"),
      create("every key at once, sorted on the wire; nothing else goes",
             {{"require_identity", true},
              {"offer_id", 2},
              {"name", "Отчёт"},
              {"password", "secret"},
              {"expires_at", "2030-01-01T00:00:00Z"},
              {"downloads_limit", 3},
              {"expires_in_days", 30},
              {"emails", {"a@example.test"}},
              {"access", "download"},
              {"link_id", "x"},
              {"storage_key", "main"},
              {"off", true}},
             "{\"access\":\"download\",\"downloads_limit\":3,\"emails\":[\"a@example.test\"],"
             "\"expires_at\":\"2030-01-01T00:00:00Z\",\"expires_in_days\":30,\"name\":\"Отчёт\","
             "\"offer_id\":2,\"password\":\"secret\",\"require_identity\":true}"),
      {"link_create passes the server's refusal on",
       {{"cmd", "link_create"}, {"node_id", a}},
       {links},
       "{\"ok\":false,\"error\":\"публичные ссылки запрещены "
       "политикой\",\"code\":\"links_forbidden\"}",
       [](InstanceFixture& d) {
         // The hook runs before the command and turns links off in the devserver's policy. The
         // command still sends its POST, so the refusal in the expected reply is the server's and
         // not a check made by the command.
         d.drive().control("POST", "/sharing", Json{{"link_policy", {{"allowed", false}}}});
       },
       [](InstanceFixture& d, const std::string&) {
         // Allows links again, because the policy lives in the devserver and would otherwise stay
         // off for the rows and calls after this one.
         d.drive().control("POST", "/sharing", Json{{"link_policy", {{"allowed", true}}}});
       }},
      {"link_create answered without a body replies null",
       {{"cmd", "link_create"}, {"node_id", a}},
       {links},
       ok_reply("null"),
       [](InstanceFixture& d) {
         // Scripts a success that has no body. The command then has nothing to pass on, and the
         // expected reply is ok with a null result, not an error. The path is built with the real
         // id, unlike the placeholder in the row's own texts.
         d.script({{"method", "POST"},
                   {"path", kApi + "/nodes/" + d.node_id("/docs/a.txt") + "/links"},
                   {"status", 201}});
       }},
      {"link_create with pending approval passes the answer through",
       {{"cmd", "link_create"}, {"node_id", a}},
       {links},
       ok_reply("{\"approval_id\":\"ap-1\",\"status\":\"pending_approval\"}"),
       [](InstanceFixture& d) {
         // Status 202 counts as success too: the result is the approval object in place of a link,
         // so a caller cannot rely on an id or url being there. The scripted keys are in the other
         // order than in the expected text, where they are sorted.
         d.script({{"method", "POST"},
                   {"path", kApi + "/nodes/" + d.node_id("/docs/a.txt") + "/links"},
                   {"status", 202},
                   {"body", {{"status", "pending_approval"}, {"approval_id", "ap-1"}}}});
       }},

      // link_update
      {"link_update without link_id", {{"cmd", "link_update"}}, {}, message_reply("нужен link_id")},
      {"link_update refuses the empty link_id",
       {{"cmd", "link_update"}, {"link_id", ""}},
       {},
       message_reply("нужен link_id")},
      {"link_update without body keys sends the empty object",
       {{"cmd", "link_update"}, {"link_id", "{$link}"}},
       {"PATCH " + kApi + "/links/{$link}?"},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         // An update with nothing to change still carries an object. No default access is filled
         // in, unlike link_create, as that would change a link the caller did not ask to change.
         EXPECT_EQ(body(d), "{}");
         // The answer is the link created earlier, which shows that {$link} was filled in with its
         // id.
         EXPECT_EQ(Json::parse(reply)["result"]["id"], d.vars["link"]);
       }},
      {"link_update copies its keys as they stand; no limit, no emails",
       {{"cmd", "link_update"},
        {"link_id", "{$link}"},
        {"password", ""},
        {"name", nullptr},
        {"expires_in_days", "7"},
        {"require_identity", "yes"},
        {"access", "download"},
        {"expires_at", 5},
        {"downloads_limit", 5},
        {"emails", {"a@x"}},
        {"node_id", "n"}},
       {"PATCH " + kApi + "/links/{$link}?"},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         // The values keep their types: the text "7", the number 5 for expires_at, the null name
         // and the empty password all go out, though link_create would drop each of them. The
         // downloads_limit, emails and node_id given in the request are not among the copied keys
         // and stay out.
         EXPECT_EQ(
             body(d),
             "{\"access\":\"download\",\"expires_at\":5,\"expires_in_days\":\"7\",\"name\":null,"
             "\"password\":\"\",\"require_identity\":\"yes\"}");
         // The devserver accepted the body above and answers with the changed link, so the reply
         // can confirm what took effect.
         auto r = Json::parse(reply)["result"];
         EXPECT_EQ(r["access"], "download");
         // The request asked for a limit of 5. A null here confirms from the server's side that
         // the key never reached it.
         EXPECT_EQ(r["downloads_limit"], nullptr);
       }},
      {"link_update sends a null offer_id",
       {{"cmd", "link_update"}, {"link_id", "{$link}"}, {"offer_id", nullptr}},
       {"PATCH " + kApi + "/links/{$link}?"},
       "",
       {},
       sent_body("{\"offer_id\":null}")},
      {"link_update sends a decimal text offer_id as a number",
       {{"cmd", "link_update"}, {"link_id", "{$link}"}, {"offer_id", "7"}},
       {"PATCH " + kApi + "/links/{$link}?"},
       "",
       {},
       sent_body("{\"offer_id\":7}")},
      {"link_update leaves a refused offer_id out",
       {{"cmd", "link_update"}, {"link_id", "{$link}"}, {"offer_id", "seven"}},
       {"PATCH " + kApi + "/links/{$link}?"},
       "",
       {},
       sent_body("{}")},

      // link_email and link_email_code
      {"link_email refuses the empty link_id",
       {{"cmd", "link_email"}, {"link_id", ""}, {"to", "a@x"}},
       {},
       message_reply("нужен link_id")},
      {"link_email copies to and message",
       {{"cmd", "link_email"},
        {"link_id", "{$link}"},
        {"message", "смотри"},
        {"to", "a@example.test"},
        {"mode", "x"}},
       {"POST " + kApi + "/links/{$link}/email?"},
       ok_reply("{\"sent\":[\"a@example.test\"]}"),
       {},
       sent_body("{\"message\":\"смотри\",\"to\":\"a@example.test\"}")},
      {"link_email without to is the server's refusal",
       {{"cmd", "link_email"}, {"link_id", "{$link}"}},
       {"POST " + kApi + "/links/{$link}/email?"},
       "{\"ok\":false,\"error\":\"to: адрес или список адресов\",\"code\":\"bad_request\"}",
       {},
       sent_body("{}")},
      {"link_email_code without link_id",
       {{"cmd", "link_email_code"}, {"off", true}},
       {},
       message_reply("нужен link_id")},
      {"link_email_code switches on with allowed and password",
       {{"cmd", "link_email_code"},
        {"link_id", "{$link}"},
        {"off", false},
        {"allowed", {"a@example.test", "@example.org"}},
        {"password", "p"},
        {"to", "x"}},
       {"PUT " + kApi + "/links/{$link}/email-code?"},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         // An off that is false selects PUT, the same as leaving it out. Neither off nor the stray
         // "to" is copied into the body.
         EXPECT_EQ(body(d),
                   "{\"allowed\":[\"a@example.test\",\"@example.org\"],\"password\":\"p\"}");
         // The extra parentheses are needed because the macro would split its arguments at the
         // commas inside the braces.
         EXPECT_EQ(Json::parse(reply)["result"]["email_code"],
                   (Json{{"enabled", true}, {"allowed", {"a@example.test", "@example.org"}}}));
       }},
      {"link_email_code with off true switches off without a body",
       {{"cmd", "link_email_code"}, {"link_id", "{$link}"}, {"off", true}, {"allowed", {"a@x"}}},
       {"DELETE " + kApi + "/links/{$link}/email-code?"},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         // With off true the allowed list from the request is dropped: the DELETE goes out with no
         // body at all, not with an empty object. Only the boolean true does this; the next row
         // shows the text "true" leading to PUT.
         EXPECT_EQ(body(d), "");
         // With no body there must be no Content-Type either. at(0) throws if no request was
         // recorded, so the row fails cleanly.
         EXPECT_FALSE(d.last_sent.at(0).header("Content-Type"));
         EXPECT_EQ(Json::parse(reply)["result"]["email_code"]["enabled"], false);
       }},
      {"link_email_code with off as a text switches on",
       {{"cmd", "link_email_code"}, {"link_id", "{$link}"}, {"off", "true"}},
       {"PUT " + kApi + "/links/{$link}/email-code?"},
       "",
       {},
       sent_body("{}")},

      // link_approval
      {"link_approval without approval_id",
       {{"cmd", "link_approval"}, {"approval_id", 1}},
       {},
       message_reply("нужен approval_id")},
      {"link_approval passes the server's answer through",
       {{"cmd", "link_approval"}, {"approval_id", "ap-1"}},
       {"GET " + kApi + "/link-approvals/ap-1"},
       ok_reply("{\"id\":\"ap-1\",\"status\":\"approved\"}"),
       [](InstanceFixture& d) {
         // No status is given, and the expected reply treats the answer as a success. The expected
         // text has id before status although the script lists them the other way round, as the
         // keys come out sorted.
         d.script({{"method", "GET"},
                   {"path", kApi + "/link-approvals/ap-1"},
                   {"body", {{"status", "approved"}, {"id", "ap-1"}}}});
       }},
      {"link_approval of an unknown approval is the server's refusal",
       {{"cmd", "link_approval"}, {"approval_id", "nope"}},
       {"GET " + kApi + "/link-approvals/nope"},
       "{\"ok\":false,\"error\":\"согласование не найдено: nope\",\"code\":\"not_found\"}"},

      // link_delete
      {"link_delete without link_id", {{"cmd", "link_delete"}}, {}, message_reply("нужен link_id")},
      {"link_delete with the empty link_id goes to the server",
       {{"cmd", "link_delete"}, {"link_id", ""}},
       {"DELETE " + kApi + "/links/"},
       ""},
      {"link_delete answers ok",
       {{"cmd", "link_delete"}, {"link_id", "{$link}"}},
       {"DELETE " + kApi + "/links/{$link}"},
       ok_reply("{\"ok\":true}")},
      {"link_delete answers ok whatever body comes with the success",
       {{"cmd", "link_delete"}, {"link_id", "gone"}},
       {"DELETE " + kApi + "/links/gone"},
       ok_reply("{\"ok\":true}"),
       [](InstanceFixture& d) {
         // The scripted answer says deleted is false, yet the expected result is {"ok":true}. The
         // command builds that result from the success alone and does not look into the body.
         d.script({{"method", "DELETE"},
                   {"path", kApi + "/links/gone"},
                   {"body", {{"deleted", false}}}});
       }},
  };
  // Runs the table on the fixture in the order written. The requests recorded so far are cleared
  // in the loop below, before its first count.
  run_rows(d, rows);

  // The number rules of link_create on the request text as written: only a
  // non-negative integer without fraction or exponent counts for the two
  // counts, while offer_id takes any JSON number as it stands.
  struct Written {
    // Raw JSON, pasted into the request as it stands; a text value therefore carries its own
    // quotes, as in "\"7\"".
    std::string value;
    std::string counts;  // the body when both counts carry the value
    std::string offer;   // the body when offer_id carries it
  };
  // The body when neither count is accepted: the command goes on without them and does not refuse
  // the request, so only the default access is left.
  const std::string view = "{\"access\":\"view\"}";
  // The value 7.0 equals 7 but is written with a fraction, so both counts drop it and offer_id
  // goes out as 7.0. Likewise 1e1 is dropped as a count and sent as 10.0. The last value is one
  // above the largest unsigned 64-bit integer, 18446744073709551615; as a number it is kept as a
  // double and printed as 1.8446744073709552e+19, whereas the table above shows the same digits in
  // a text being left out.
  const std::vector<Written> written = {
      {"7", "{\"access\":\"view\",\"downloads_limit\":7,\"expires_in_days\":7}",
       "{\"access\":\"view\",\"offer_id\":7}"},
      {"0", "{\"access\":\"view\",\"downloads_limit\":0,\"expires_in_days\":0}",
       "{\"access\":\"view\",\"offer_id\":0}"},
      {"\"7\"", view, "{\"access\":\"view\",\"offer_id\":7}"},
      {"7.5", view, "{\"access\":\"view\",\"offer_id\":7.5}"},
      {"7.0", view, "{\"access\":\"view\",\"offer_id\":7.0}"},
      {"-1", view, "{\"access\":\"view\",\"offer_id\":-1}"},
      {"-0", view, "{\"access\":\"view\",\"offer_id\":-0.0}"},
      {"1e1", view, "{\"access\":\"view\",\"offer_id\":10.0}"},
      {"18446744073709551616", view, "{\"access\":\"view\",\"offer_id\":1.8446744073709552e+19}"},
  };
  // call_raw sends the text without filling in placeholders, so the real id is inserted here. The
  // trailing comma lets the calls below append their own members directly.
  const std::string node =
      "\"cmd\":\"link_create\",\"node_id\":\"" + d.node_id("/docs/a.txt") + "\",";
  for (const auto& w : written) {
    SCOPED_TRACE(w.value);
    // Drops whatever was recorded before, so that the count below covers the next call alone.
    d.take_requests();
    // Both counts carry the value in one call, so a single body shows the rule for the two. They
    // are written in the opposite order to the expected body, which is sorted.
    call_raw(d, node + "\"expires_in_days\":" + w.value + ",\"downloads_limit\":" + w.value);
    // Taking the requests also empties the record, which lets the second call be counted
    // separately.
    auto sent = d.take_requests();
    // Stops the test here if the call sent nothing or more than one request, since sent[0] is read
    // next.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, w.counts);
    // The reply is ignored on purpose of the check: the body that was sent is what the rule is
    // about, whatever the server makes of the offer number.
    call_raw(d, node + "\"offer_id\":" + w.value);
    sent = d.take_requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, w.offer);
  }
}

}  // namespace
}  // namespace bm::test
