/*
 * Pins how change feed JSON is read into Change and ChangesPage, and what text a page is written
 * back as. The table tests hand rows of input, expected error message and an optional check to
 * run_message_cases, where an empty message means the read must succeed. The remaining tests call
 * json::from_text and changes_page_to_value directly, to fix the place of an error and the exact
 * output. Reading accepts several spellings of the same data, while writing gives a single shape,
 * so a page does not come back as the text it was read from.
 */
#include "api/changes.h"

#include <gtest/gtest.h>

#include "core/api/python_keys.h"
#include "core/api/record_cases.h"

namespace bm::api {
namespace {

using test::MessageCase;

// Spliced whole into larger texts as the value of "node", so it must stay one complete object. Its
// name is checked after reading, and the node built from it supplies the nested objects whose key
// order the golden test looks up.
constexpr const char* kNode = R"({"id":"n1","type":"file","name":"a.txt","etag":"e1","can":{}})";

// An entry needs cursor and op, and cursor is reported first when both are absent, as `{}` shows.
// The array form has six slots of which the first two are enough: `["c","wipe"]` reads, while
// `["c"]` fails with length 1. The messages here carry no line or column.
TEST(ChangeRead, Table) {
  std::vector<MessageCase<std::vector<Change>>> cases = {
      {R"([{"cursor":"c1","op":"created"}])", "",
       [](const std::vector<Change>& v) {
         ASSERT_EQ(v.size(), 1u);
         EXPECT_EQ(v[0].op, ChangeOp::Created);
         // These are optionals, so the check is that they were left unset, not that they hold
         // empty values.
         EXPECT_FALSE(v[0].node || v[0].node_id || v[0].old_parent_id || v[0].at);
       }},
      {std::string(R"([{"cursor":"c","op":"moved","node":)") + kNode +
           R"(,"node_id":"n1","old_parent_id":"p0","at":"2024-05-01 12:00:00","storage_id":"s"}])",
       "",
       [](const std::vector<Change>& v) {
         EXPECT_EQ(v[0].op, ChangeOp::Moved);
         ASSERT_TRUE(v[0].node);
         EXPECT_EQ(v[0].node->name, "a.txt");
         EXPECT_EQ(v[0].old_parent_id, "p0");
         // The input time has no offset and a blank instead of "T". It is taken as UTC, so 12:00
         // stays 12:00 and gains +00:00 when formatted.
         EXPECT_EQ(format_timestamp(*v[0].at), "2024-05-01T12:00:00+00:00");
       }},
      {R"([["c","wipe"],["c","updated",null,"n",null,null]])", "",
       [](const std::vector<Change>& v) {
         EXPECT_EQ(v[0].op, ChangeOp::Wipe);
         // The fourth array slot is node_id, and the nulls around it are accepted as unset values.
         EXPECT_EQ(v[1].node_id, "n");
       }},
      // Every text outside the ten names is the catch-all, never an error.
      {R"([{"cursor":"c","op":"Created"},{"cursor":"c","op":""},{"cursor":"c","op":"unknown"},)"
       R"({"cursor":"c","op":{"renamed":null}},{"cursor":"c","op":{"later_op":null}}])",
       "",
       [](const std::vector<Change>& v) {
         // Names match by exact case, so "Created" is not Created.
         EXPECT_EQ(v[0].op, ChangeOp::Unknown);
         EXPECT_EQ(v[1].op, ChangeOp::Unknown);
         EXPECT_EQ(v[2].op, ChangeOp::Unknown);
         // An op may also be an object with one key and a null value. The key is then matched like
         // plain text, so `renamed` is known and `later_op` falls to Unknown, but `{"created":1}`
         // is an error because the value is not null.
         EXPECT_EQ(v[3].op, ChangeOp::Renamed);
         EXPECT_EQ(v[4].op, ChangeOp::Unknown);
       }},
      {R"([{"cursor":"c","op":null}])", "expected value"},
      {R"([{"cursor":"c","op":3}])", "expected value"},
      {R"([{"cursor":"c","op":["created"]}])", "expected value"},
      {R"([{"cursor":"c","op":{"created":1}}])", "invalid type: integer `1`, expected unit"},
      {R"([{"cursor":"c"}])", "missing field `op`"},
      {R"([{"op":"wipe"}])", "missing field `cursor`"},
      {R"([{}])", "missing field `cursor`"},
      {R"([["c"]])", "invalid length 1, expected struct Change with 6 elements"},
      {R"([{"cursor":"c","op":"wipe","at":"yesterday"}])", "время не разобралось: yesterday"},
      {R"([{"cursor":"c","op":"wipe","node_id":"a","node_id":"b"}])", "duplicate field `node_id`"},
      {R"([{"cursor":"c","op":"wipe","node":{"id":"x"}}])", "missing field `type`"},
      {R"([7])", "invalid type: integer `7`, expected struct Change"},
      {R"(null)", "invalid type: null, expected a sequence"},
  };
  test::run_message_cases(cases);
}

// Both "changes" and "items" fill one field, so using the two together, or either twice, is a
// duplicate reported as `changes`. Leaving the list out gives an empty one, but null is refused.
// That default also explains why `[]` reports length 1 rather than 0: the first slot may be
// absent, and the first one really required is cursor, at index 1.
TEST(ChangesPageRead, Table) {
  std::vector<MessageCase<ChangesPage>> cases = {
      {R"({"cursor":"c9","reset":false})", "",
       [](const ChangesPage& p) {
         EXPECT_TRUE(p.changes.empty());
         EXPECT_EQ(p.cursor, "c9");
         EXPECT_FALSE(p.reset);
         // Unset rather than false: a page that says nothing about has_more stays distinct from
         // one that says false.
         EXPECT_FALSE(p.has_more);
       }},
      {R"({"changes":[{"cursor":"1","op":"deleted"}],"cursor":"c","reset":true,"has_more":true,"x":[{}]})",
       "",
       [](const ChangesPage& p) {
         ASSERT_EQ(p.changes.size(), 1u);
         EXPECT_EQ(p.changes[0].op, ChangeOp::Deleted);
         EXPECT_TRUE(p.reset);
         EXPECT_EQ(p.has_more, true);
       }},
      {R"({"items":[{"cursor":"1","op":"deleted"}],"cursor":"c","reset":true})", "",
       [](const ChangesPage& p) {
         ASSERT_EQ(p.changes.size(), 1u);
         EXPECT_EQ(p.changes[0].cursor, "1");
       }},
      {R"({"cursor":"c","reset":false,"has_more":null})", "",
       [](const ChangesPage& p) { EXPECT_FALSE(p.has_more); }},
      {R"([[],"c",false])", "", [](const ChangesPage& p) { EXPECT_EQ(p.cursor, "c"); }},
      {R"([[["1","wipe"]],"c",true,false])", "",
       [](const ChangesPage& p) {
         EXPECT_EQ(p.changes[0].op, ChangeOp::Wipe);
         // Comparing with false needs a value to be present; an unset optional would fail here,
         // which EXPECT_FALSE on the optional would not notice.
         EXPECT_EQ(p.has_more, false);
       }},
      {R"([])", "invalid length 1, expected struct ChangesPage with 4 elements"},
      {R"([[]])", "invalid length 1, expected struct ChangesPage with 4 elements"},
      {R"([[],"c"])", "invalid length 2, expected struct ChangesPage with 4 elements"},
      {R"([[],"c",false,null,1])", "trailing characters"},
      {R"({"changes":[],"items":[],"cursor":"c","reset":false})", "duplicate field `changes`"},
      {R"({"items":[],"changes":[],"cursor":"c","reset":false})", "duplicate field `changes`"},
      {R"({"items":[],"items":[],"cursor":"c","reset":false})", "duplicate field `changes`"},
      {R"({"cursor":"c","reset":false,"cursor":"d"})", "duplicate field `cursor`"},
      {R"({"cursor":"c","reset":false,"has_more":null,"has_more":true})",
       "duplicate field `has_more`"},
      {R"({"changes":null,"cursor":"c","reset":false})", "invalid type: null, expected a sequence"},
      {R"({"items":null,"cursor":"c","reset":false})", "invalid type: null, expected a sequence"},
      {R"({})", "missing field `cursor`"},
      {R"({"reset":true})", "missing field `cursor`"},
      {R"({"cursor":"c"})", "missing field `reset`"},
      {R"({"cursor":null,"reset":false})", "invalid type: null, expected a string"},
      {R"({"cursor":"c","reset":null})", "invalid type: null, expected a boolean"},
      {R"({"cursor":"c","reset":false,"changes":[{"cursor":"1"}]})", "missing field `op`"},
      {R"("c")", "invalid type: string \"c\", expected struct ChangesPage"},
  };
  test::run_message_cases(cases);
}

TEST(ChangesPageRead, ErrorPlaceInsideAnEntry) {
  ChangesPage p;
  json::Error e;
  ASSERT_FALSE(json::from_text(
      std::string_view(R"({"cursor":"c","reset":false,"items":[{"cursor":"1"}]})"), p, e));
  // The place is the closing brace of the entry, where op is found to be absent: 28 characters up
  // to "items", 9 for `"items":[` and 14 for the entry make 51.
  EXPECT_EQ(e.describe(), "missing field `op` at line 1 column 51");
}

// Reads a page through the lenient spellings and pins the strict text it becomes: "items" turns
// into "changes", the unmatched op "Created" into "unknown", and the time gains its offset. Unset
// fields are written as null, not dropped.
TEST(ChangesPageWrite, GoldenText) {
  ChangesPage page;
  json::Error e;
  ASSERT_TRUE(
      json::from_text(std::string(R"({"cursor":"c2","reset":false,"items":[)"
                                  R"({"cursor":"1","op":"Created","at":"2024-05-01 12:00:00"},)"
                                  R"({"cursor":"2","op":"renamed","node":)") +
                          kNode + R"(,"node_id":"n1","old_parent_id":"p"}]})",
                      page, e))
      << e.describe();
  // Must be taken before the page is moved from below, since the node belongs to the page.
  nlohmann::json node_map = page.changes[1].node->serialize();
  std::string text = json::dump(changes_page_to_value(std::move(page)));
  EXPECT_EQ(
      text,
      R"({"changes":[{"at":"2024-05-01T12:00:00+00:00","cursor":"1","node":null,"node_id":null,)"
      R"("old_parent_id":null,"op":"unknown"},{"at":null,"cursor":"2","node":)" +
          json::dump(node_map) +
          R"(,"node_id":"n1","old_parent_id":"p","op":"renamed"}],"cursor":"c2","has_more":null,)"
          R"("reset":false})");

  // Maps the path of each object in the text to its keys in order of appearance, with "" for the
  // outermost object. This checks the order separately from the golden string.
  auto orders = test::python_key_orders(text);
  EXPECT_EQ(orders[""], (std::vector<std::string>{"changes", "cursor", "has_more", "reset"}));
  std::vector<std::string> entry = {"at", "cursor", "node", "node_id", "old_parent_id", "op"};
  EXPECT_EQ(orders["/changes/0"], entry);
  EXPECT_EQ(orders["/changes/1"], entry);
  EXPECT_TRUE(test::ascending(orders["/changes/1/node"]));
  EXPECT_TRUE(test::ascending(orders["/changes/1/node/can"]));
}

// A false has_more is written as false and an empty list as `[]`; neither is treated as unset.
TEST(ChangesPageWrite, EmptyPageHasAllKeys) {
  ChangesPage page;
  page.cursor = "c";
  page.reset = true;
  page.has_more = false;
  EXPECT_EQ(json::dump(changes_page_to_value(page)),
            R"({"changes":[],"cursor":"c","has_more":false,"reset":true})");
}

}  // namespace
}  // namespace bm::api
