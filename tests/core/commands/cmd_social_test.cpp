// The comment, notification, tag and subscription commands through bm_call
// against the devserver: the order of the argument checks, the trimming of
// the texts a user types (never of ids), the request and its body as they
// reached the server, and the replies.

#include <gtest/gtest.h>

#include "client/ops/social.h"
#include "core/commands/cmd_rows.h"

namespace bm::test {
namespace {

using Json = nlohmann::json;

// White space of several kinds, as UTF-8.
const std::string kNbsp = "\u00A0";         // no-break space
// Three bytes in UTF-8, none of them an ASCII blank, so a trim that looks at single bytes for
// ASCII white space would leave it in place.
const std::string kIdeographic = "\u3000";  // ideographic space
// Used on both sides of the new text in comment_edit, where the server must receive "новое" alone.
const std::string kEmSpace = "\u2003";
// The counterpart of the three above: a comment made of this character alone must not be called
// empty and has to reach the server whole.
const std::string kZeroWidth = "\u200B";  // not white space: a visible character to the server

// The refusal as the server words it, with its own code, for rows whose request did go out. The
// text may hold a placeholder such as {$c2}, to be filled later.
std::string server_reply(const std::string& text, const std::string& code) {
  // The keys are written in the fixed order ok, error, code, since replies are compared as text.
  // dump() adds the quotes and escapes the text.
  return "{\"ok\":false,\"error\":" + Json(text).dump() + ",\"code\":\"" + code + "\"}";
}

// The body text of the only request of the row.
std::string sent_body(InstanceFixture& d) {
  // Also catches a command that sends something more than expected. It has to be EXPECT, because
  // the function returns a string.
  EXPECT_EQ(d.last_sent.size(), 1u);
  // Without any request the result is the empty text, so the comparison fails in the ordinary way
  // instead of reading past the end of an empty list.
  return d.last_sent.empty() ? std::string() : d.last_sent[0].body;
}

// A row whose only further check is the exact body text that went out.
std::function<void(InstanceFixture&, const std::string&)> body_is(std::string expected) {
  // The text is captured by value because the returned hook is called long after this function has
  // ended. It is compared as it stands, without fill, so a body with placeholders needs a hook of
  // its own.
  return [expected](InstanceFixture& d, const std::string&) { EXPECT_EQ(sent_body(d), expected); };
}

// The comment record the server answers, for the comment "{$<var>}".
std::string comment(const std::string& var, const std::string& text,
                    const std::string& edited_at = "null") {
  // The keys stand in sorted order, as in the reply. edited_at is inserted as raw JSON: the
  // default null goes in bare, while a time must bring its own quotes, as in
  // "\"2026-01-15T09:00:00Z\"". The times can be written out because the devserver's answers carry
  // this same time for creating and for editing.
  return "{\"author\":{\"display_name\":\"Тестовый пользователь\",\"login\":\"user\",\"user_id\":"
         "\"{$u:user}\"},\"created_at\":\"2026-01-15T09:00:00Z\",\"edited_at\":" +
         edited_at + ",\"id\":\"{$" + var +
         "}\",\"mine\":true,\"node_id\":\"{/docs/a.txt}\",\"text\":" + Json(text).dump() + "}";
}

// Keeps the id of the reply's result under `var`, then checks the reply
// against `expected` (which may name that var).
std::function<void(InstanceFixture&, const std::string&)> keep_id(std::string var, std::string body,
                                                                  std::string expected) {
  // Copies of all three texts are kept, since the hook runs after this function has returned. Rows
  // with this hook leave their own expected reply empty: the new id is known only once the reply
  // is there.
  return [var, body, expected](InstanceFixture& d, const std::string& reply) {
    auto r = Json::parse(reply);
    // Leaves just this hook, not the whole test. Later rows that name the var would then be
    // without its value.
    ASSERT_TRUE(r["result"].contains("id")) << reply;
    // Must come before the fill below, because expected names this same var: {$c1} in the expected
    // reply becomes the id that has just arrived.
    d.vars[var] = r["result"]["id"];
    // The body is compared without fill, so it must not contain placeholders.
    EXPECT_EQ(sent_body(d), body);
    EXPECT_EQ(reply, fill(d, expected));
  };
}

// A notification for the signed-in user, made outside the command road.
std::function<void(InstanceFixture&)> notify(std::string var, std::string text) {
  // Returns a hook instead of acting at once, because the node id and the vars belong to the
  // fixture, which is passed in when the row runs.
  return [var, text](InstanceFixture& d) {
    // The recipient is named by login, not by id. The kind "share" and the node "/docs" have to
    // agree with the values fixed in note() below.
    auto note = d.drive().control(
        "POST", "/notify",
        {{"user", "user"}, {"kind", "share"}, {"text", text}, {"node_id", d.node_id("/docs")}});
    // An answer that is no object ends the hook before an id is read from it.
    ASSERT_TRUE(note.is_object()) << note.dump();
    // The id the devserver gave, which note() names as {$n1} or {$n2}.
    d.vars[var] = note["id"];
  };
}

// The expected record of a notification made by notify(). Everything but the id, the text and the
// read mark is fixed, including the node "/docs", so a notification about another node would not
// fit.
std::string note(const std::string& var, const std::string& text, bool read) {
  // Keys in sorted order, because the list is compared as text; read goes in as a bare true or
  // false, without quotes.
  return "{\"action_required\":false,\"at\":\"2026-01-15T09:00:00Z\",\"created_at\":\"2026-01-"
         "15T09:00:00Z\",\"id\":\"{$" +
         var +
         "}\",\"kind\":\"share\",\"node\":{\"id\":\"{/docs}\",\"name\":\"docs\",\"type\":"
         "\"folder\"},\"node_id\":\"{/docs}\",\"read\":" +
         (read ? "true" : "false") + ",\"text\":" + Json(text).dump() + "}";
}

// All rows work on the same devserver in the order written. The comments c1 and c2 are added, then
// listed, edited and deleted; tags are created, then set on a node, then looked up and removed. A
// row that is moved or left out changes the lists that later rows compare in full.
TEST(CmdSocial, Table) {
  // No users are listed here, yet a user with the login "user" is found among the seeded data
  // below. The triple braces make "tags" an array with one object; with one level less it would be
  // a single object.
  InstanceFixture d(Json{{"folders", {"docs"}},
                         {"files", {{"docs/a.txt", "a"}, {"docs/b.txt", "b"}}},
                         {"tags", {{{"name", "важное"}, {"color", "#ff0000"}}}}});
  // The ids read next exist only if the devserver came up, so a failure ends the test.
  ASSERT_TRUE(d.ok()) << d.error();
  const auto& seeded = d.drive().seeded();
  // comment() names this var as the author's id. The "u:" is part of the var's name here and is
  // not added to the id.
  d.vars["u:user"] = seeded["users"]["user"];
  // Tags get the prefix "t:" in their var names; the tags created by the rows follow the same
  // pattern, as in "t:срочно".
  d.vars["t:важное"] = seeded["tags"]["важное"];
  // A placeholder, not an id: it is replaced in the command, the expected request and the expected
  // reply when a row runs.
  const std::string a = "{/docs/a.txt}";
  // The seeded tag as the server lists it, shared by the rows for tags and for the tags of a node.
  const std::string kImportant =
      "{\"color\":\"#ff0000\",\"id\":\"{$t:важное}\",\"name\":\"важное\"}";

  // Many rows leave out or spoil two arguments at once, and the expected message shows which check
  // comes first. comment_add with blanks and no node complains about the text, so the text is
  // judged before the node; subscription_set with events, no channel and no node asks for the
  // channel. comment_edit is different: it wants the id first, and blanks go out as the empty text
  // instead of being refused.
  std::vector<Row> rows = {
      // The storage first, whatever else is missing or wrong.
      {"an unknown storage before the missing text",
       {{"cmd", "comment_add"}, {"storage_key", "nope"}},
       {},
       message_reply("хранилище nope не добавлено")},
      {"an unknown storage before a blank tag name",
       {{"cmd", "tag_create"}, {"storage_key", "x"}, {"name", "  "}},
       {},
       message_reply("хранилище x не добавлено")},
      {"an unknown storage before the missing ids",
       {{"cmd", "notifications_read"}, {"storage_key", ""}},
       {},
       message_reply("хранилище  не добавлено")},
      {"an unknown storage before events without channels",
       {{"cmd", "subscription_set"}, {"storage_key", "x"}, {"events", {"comment"}}},
       {},
       message_reply("хранилище x не добавлено")},

      // comment_add: the text, trimmed and judged, before the node.
      {"comment_add without text",
       {{"cmd", "comment_add"}, {"node_id", a}},
       {},
       message_reply("нужен text")},
      {"comment_add with the empty text",
       {{"cmd", "comment_add"}, {"text", ""}, {"node_id", a}},
       {},
       message_reply("нужен text")},
      {"comment_add with a text of blanks and no node",
       {{"cmd", "comment_add"}, {"text", "   "}},
       {},
       message_reply("Комментарий пустой")},
      {"comment_add: a no-break and an ideographic space are blanks too",
       {{"cmd", "comment_add"}, {"text", kNbsp + kIdeographic + "\t\n"}, {"node_id", a}},
       {},
       message_reply("Комментарий пустой")},
      {"comment_add without node_id",
       {{"cmd", "comment_add"}, {"text", "ok"}, {"node_id", 7}},
       {},
       message_reply("нужен node_id")},
      {"comment_add posts the trimmed text",
       {{"cmd", "comment_add"},
        {"text", " " + kIdeographic + "Привет,  мир" + kNbsp + "\n"},
        {"node_id", a}},
       {"POST " + kApi + "/nodes/" + a + "/comments"},
       "",
       {},
       keep_id("c1", "{\"text\":\"Привет,  мир\"}", ok_reply(comment("c1", "Привет,  мир")))},
      {"comment_add: a zero-width space is not white space",
       {{"cmd", "comment_add"}, {"text", kZeroWidth}, {"node_id", a}},
       {"POST " + kApi + "/nodes/" + a + "/comments"},
       "",
       {},
       keep_id("c2", "{\"text\":\"" + kZeroWidth + "\"}", ok_reply(comment("c2", kZeroWidth)))},
      {"comment_add: a blank node id is sent as it is",
       {{"cmd", "comment_add"}, {"text", "x"}, {"node_id", " "}},
       {"POST " + kApi + "/nodes/%20/comments"},
       server_reply("узел не найден:  ", "not_found")},

      // comments: one page, the cursor only when given as a text.
      {"comments without node_id",
       {{"cmd", "comments"}, {"cursor", "o1"}},
       {},
       message_reply("нужен node_id")},
      {"comments without a cursor sends no query",
       {{"cmd", "comments"}, {"node_id", a}, {"cursor", 1}},
       {"GET " + kApi + "/nodes/" + a + "/comments"},
       ok_reply("{\"items\":[" + comment("c1", "Привет,  мир") + "," + comment("c2", kZeroWidth) +
                "],\"next_cursor\":null}")},
      {"comments: a node id of two dots never leaves",
       {{"cmd", "comments"}, {"node_id", ".."}},
       {},
       message_reply("недопустимый идентификатор в адресе: «..»")},
      {"comments with a cursor",
       {{"cmd", "comments"}, {"node_id", a}, {"cursor", "o1"}},
       {"GET " + kApi + "/nodes/" + a + "/comments?cursor=o1"},
       ok_reply("{\"items\":[" + comment("c2", kZeroWidth) + "],\"next_cursor\":null}")},

      // comment_edit: the id first; a text of blanks goes out empty.
      {"comment_edit without comment_id",
       {{"cmd", "comment_edit"}},
       {},
       message_reply("нужен comment_id")},
      {"comment_edit without text",
       {{"cmd", "comment_edit"}, {"comment_id", "{$c1}"}, {"text", 3}},
       {},
       message_reply("нужен text")},
      {"comment_edit trims the new text",
       {{"cmd", "comment_edit"}, {"comment_id", "{$c1}"}, {"text", kEmSpace + "новое" + kEmSpace}},
       {"PATCH " + kApi + "/comments/{$c1}"},
       ok_reply(comment("c1", "новое", "\"2026-01-15T09:00:00Z\"")),
       {},
       body_is("{\"text\":\"новое\"}")},
      {"comment_edit sends a text of blanks as the empty text",
       {{"cmd", "comment_edit"}, {"comment_id", "{$c2}"}, {"text", kIdeographic + " " + kNbsp}},
       {"PATCH " + kApi + "/comments/{$c2}"},
       ok_reply(comment("c2", "", "\"2026-01-15T09:00:00Z\"")),
       {},
       body_is("{\"text\":\"\"}")},
      {"comment_edit: a blank comment id is sent as it is",
       {{"cmd", "comment_edit"}, {"comment_id", " "}, {"text", "x"}},
       {"PATCH " + kApi + "/comments/%20"},
       server_reply("комментарий не найден:  ", "not_found")},

      // comment_delete
      {"comment_delete without comment_id",
       {{"cmd", "comment_delete"}, {"comment_id", ""}},
       {},
       message_reply("нужен comment_id")},
      {"comment_delete answers ok",
       {{"cmd", "comment_delete"}, {"comment_id", "{$c2}"}},
       {"DELETE " + kApi + "/comments/{$c2}"},
       ok_reply("{\"ok\":true}")},
      {"comment_delete of a comment no longer there is the server's refusal",
       {{"cmd", "comment_delete"}, {"comment_id", "{$c2}"}},
       {"DELETE " + kApi + "/comments/{$c2}"},
       server_reply("комментарий не найден: {$c2}", "not_found")},

      // Notifications: marking needs ids or all; all wins over ids.
      {"notifications lists the newest first",
       {{"cmd", "notifications"}},
       {"GET " + kApi + "/notifications"},
       ok_reply("{\"items\":[" + note("n2", "второе", false) + "," + note("n1", "первое", false) +
                "],\"unread\":2}"),
       [](InstanceFixture& d) {
         // Made in the order n1, n2, while the expected list has n2 first. Both carry the same
         // created_at, so the time alone cannot explain the order. These are the two counted as
         // unread.
         notify("n1", "первое")(d);
         notify("n2", "второе")(d);
       }},
      {"notifications_read without anything",
       {{"cmd", "notifications_read"}},
       {},
       message_reply("нужны ids или all")},
      {"notifications_read with ids as a text",
       {{"cmd", "notifications_read"}, {"ids", "{$n1}"}},
       {},
       message_reply("нужны ids или all")},
      {"notifications_read with no text among the ids and all as a text",
       {{"cmd", "notifications_read"}, {"ids", {1, nullptr}}, {"all", "true"}},
       {},
       message_reply("нужны ids или all")},
      {"notifications_read sends the text ids, the empty one included",
       {{"cmd", "notifications_read"}, {"ids", {"{$n1}", 5, ""}}, {"all", false}},
       {"POST " + kApi + "/notifications/read"},
       ok_reply("{\"ok\":true}"),
       {},
       [](InstanceFixture& d, const std::string&) {
         // Of the ids {$n1}, 5 and "" the number is dropped and the empty text stays. fill is
         // needed here, as the body holds the real id.
         EXPECT_EQ(sent_body(d), fill(d, "{\"ids\":[\"{$n1}\",\"\"]}"));
         // Two were unread and the one known id has been marked, which leaves 1. This sends a
         // further request, after the body of the row's own request has been read.
         EXPECT_EQ(d.result({{"cmd", "notifications"}})["unread"], 1);
       }},
      {"notifications_read with ids and all marks everything and sends no ids",
       {{"cmd", "notifications_read"}, {"ids", {"{$n1}"}}, {"all", true}},
       {"POST " + kApi + "/notifications/read"},
       ok_reply("{\"ok\":true}"),
       {},
       [](InstanceFixture& d, const std::string&) {
         // The command named {$n1} too, but with all set to true no ids may go out.
         EXPECT_EQ(sent_body(d), "{\"all\":true}");
         // n1 was already read before this row. That n2 is now read as well, though it was never
         // among the ids, proves that everything was marked; unread falls from 1 to 0.
         EXPECT_EQ(d.call({{"cmd", "notifications"}}),
                   fill(d, ok_reply("{\"items\":[" + note("n2", "второе", true) + "," +
                                    note("n1", "первое", true) + "],\"unread\":0}")));
       }},

      // Tags of the storage.
      {"tags",
       {{"cmd", "tags"}},
       {"GET " + kApi + "/tags"},
       ok_reply("{\"items\":[" + kImportant + "]}")},
      {"tag_create without name",
       {{"cmd", "tag_create"}, {"color", "#000"}},
       {},
       message_reply("нужен name")},
      {"tag_create with a name of blanks",
       {{"cmd", "tag_create"}, {"name", kIdeographic + kNbsp + " "}, {"color", 5}},
       {},
       message_reply("Имя тега пустое")},
      {"tag_create trims the name, never the colour",
       {{"cmd", "tag_create"}, {"name", kNbsp + "Срочно" + kIdeographic}, {"color", " #00ff00 "}},
       {"POST " + kApi + "/tags"},
       "",
       {},
       keep_id("t:срочно", "{\"color\":\" #00ff00 \",\"name\":\"Срочно\"}",
               ok_reply("{\"color\":\" #00ff00 \",\"id\":\"{$t:срочно}\",\"name\":\"Срочно\"}"))},
      {"tag_create without a colour sends none",
       {{"cmd", "tag_create"}, {"name", "план"}, {"color", 5}},
       {"POST " + kApi + "/tags"},
       "",
       {},
       keep_id("t:план", "{\"name\":\"план\"}",
               ok_reply("{\"color\":null,\"id\":\"{$t:план}\",\"name\":\"план\"}"))},
      {"tag_create sends the empty colour as it is",
       {{"cmd", "tag_create"}, {"name", "пусто"}, {"color", ""}},
       {"POST " + kApi + "/tags"},
       "",
       {},
       keep_id("t:пусто", "{\"color\":\"\",\"name\":\"пусто\"}",
               ok_reply("{\"color\":\"\",\"id\":\"{$t:пусто}\",\"name\":\"пусто\"}"))},
      {"tag_create: the trimmed name meets the existing tag",
       {{"cmd", "tag_create"}, {"name", " Срочно\t"}},
       {"POST " + kApi + "/tags"},
       server_reply("метка уже есть: Срочно", "tag_exists"),
       {},
       body_is("{\"name\":\"Срочно\"}")},

      // Tags of a node.
      {"node_tags_set without node_id",
       {{"cmd", "node_tags_set"}, {"tag_ids", {"{$t:важное}"}}},
       {},
       message_reply("нужен node_id")},
      {"node_tags_set sends the text ids in order",
       {{"cmd", "node_tags_set"}, {"node_id", a}, {"tag_ids", {"{$t:срочно}", 3, "{$t:важное}"}}},
       {"PUT " + kApi + "/nodes/" + a + "/tags"},
       ok_reply(
           "{\"items\":[{\"color\":\" #00ff00 \",\"id\":\"{$t:срочно}\",\"name\":\"Срочно\"}," +
           kImportant + "]}"),
       {},
       [](InstanceFixture& d, const std::string&) {
         // The number 3 is dropped and the other two keep the order of the command, not the order
         // in which the tags were created. The row gives {$t:срочно} first, and the reply lists it
         // first too.
         EXPECT_EQ(sent_body(d), fill(d, "{\"tag_ids\":[\"{$t:срочно}\",\"{$t:важное}\"]}"));
       }},
      {"node_tags without node_id", {{"cmd", "node_tags"}}, {}, message_reply("нужен node_id")},
      {"node_tags",
       {{"cmd", "node_tags"}, {"node_id", a}},
       {"GET " + kApi + "/nodes/" + a + "/tags"},
       ok_reply(
           "{\"items\":[{\"color\":\" #00ff00 \",\"id\":\"{$t:срочно}\",\"name\":\"Срочно\"}," +
           kImportant + "]}")},
      {"tag_nodes without tag_id",
       {{"cmd", "tag_nodes"}, {"tag_id", ""}},
       {},
       message_reply("нужен tag_id")},
      {"tag_nodes lists the nodes that carry the tag",
       {{"cmd", "tag_nodes"}, {"tag_id", "{$t:важное}"}},
       {"GET " + kApi + "/tags/{$t:важное}/nodes"},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         // The reply holds full node records, so just the parts that matter here are looked at
         // instead of the whole text.
         auto r = Json::parse(reply)["result"];
         // Needed before items[0], which on an empty array that is not const would add a null
         // element instead of failing.
         ASSERT_EQ(r["items"].size(), 1u) << reply;
         // a.txt got the tag in the node_tags_set row above, while b.txt has not been tagged. The
         // row that removes every tag must therefore stay after this one.
         EXPECT_EQ(r["items"][0]["id"], d.node_id("/docs/a.txt"));
         // A null cursor marks the last page. The next row asks with the cursor o1 and gets no
         // items, in line with the comments rows, where o1 leaves out the first of two.
         EXPECT_EQ(r["next_cursor"], nullptr);
       }},
      {"tag_nodes with a cursor",
       {{"cmd", "tag_nodes"}, {"tag_id", "{$t:важное}"}, {"cursor", "o1"}},
       {"GET " + kApi + "/tags/{$t:важное}/nodes?cursor=o1"},
       ok_reply("{\"items\":[],\"next_cursor\":null}")},
      {"node_tags_set without tag_ids removes every tag",
       {{"cmd", "node_tags_set"}, {"node_id", a}},
       {"PUT " + kApi + "/nodes/" + a + "/tags"},
       ok_reply("{\"items\":[]}"),
       {},
       body_is("{\"tag_ids\":[]}")},
      {"node_tags_set with tag_ids as a text sends the empty list",
       {{"cmd", "node_tags_set"}, {"node_id", "{/docs/b.txt}"}, {"tag_ids", "{$t:важное}"}},
       {"PUT " + kApi + "/nodes/{/docs/b.txt}/tags"},
       ok_reply("{\"items\":[]}"),
       {},
       body_is("{\"tag_ids\":[]}")},

      // The notification subscription of a node: events need a channel,
      // checked before the node.
      {"subscription without node_id",
       {{"cmd", "subscription"}},
       {},
       message_reply("нужен node_id")},
      {"subscription of a node never subscribed",
       {{"cmd", "subscription"}, {"node_id", a}},
       {"GET " + kApi + "/nodes/" + a + "/subscription"},
       ok_reply("{\"channels\":[],\"events\":[],\"node_id\":\"" + a + "\"}")},
      {"subscription_set with events and no channel, before the missing node",
       {{"cmd", "subscription_set"}, {"events", {"comment"}}, {"channels", Json::array()}},
       {},
       message_reply("Выберите, куда присылать")},
      {"subscription_set with channels as a text counts no channel",
       {{"cmd", "subscription_set"}, {"events", {"comment"}}, {"channels", "push"}, {"node_id", a}},
       {},
       message_reply("Выберите, куда присылать")},
      {"subscription_set without node_id",
       {{"cmd", "subscription_set"}, {"events", {"comment"}}, {"channels", {"push"}}},
       {},
       message_reply("нужен node_id")},
      {"subscription_set sends channels before events",
       {{"cmd", "subscription_set"},
        {"node_id", a},
        {"events", {"comment", 1, "share"}},
        {"channels", {"push", "email"}}},
       {"PUT " + kApi + "/nodes/" + a + "/subscription"},
       ok_reply(
           "{\"channels\":[\"push\",\"email\"],\"events\":[\"comment\",\"share\"],\"node_id\":\"" +
           a + "\"}"),
       {},
       body_is("{\"channels\":[\"push\",\"email\"],\"events\":[\"comment\",\"share\"]}")},
      {"subscription_set with channels and no events",
       {{"cmd", "subscription_set"}, {"node_id", a}, {"channels", {"push"}}},
       {"PUT " + kApi + "/nodes/" + a + "/subscription"},
       ok_reply("{\"channels\":[\"push\"],\"events\":[],\"node_id\":\"" + a + "\"}"),
       {},
       body_is("{\"channels\":[\"push\"],\"events\":[]}")},
      {"subscription_set with neither unsubscribes",
       {{"cmd", "subscription_set"}, {"node_id", a}},
       {"PUT " + kApi + "/nodes/" + a + "/subscription"},
       ok_reply("{\"channels\":[],\"events\":[],\"node_id\":\"" + a + "\"}"),
       {},
       body_is("{\"channels\":[],\"events\":[]}")},
  };
  // The vars c1, c2, n1, n2 and the ids of the new tags are set by hooks during this call, so the
  // placeholders that name them can be filled only as each row's turn comes.
  run_rows(d, rows);
}

}  // namespace
}  // namespace bm::test
