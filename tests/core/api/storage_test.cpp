/*
 * Checks reading and writing of the storage, branding and image metadata records. Reading tests
 * list ReadCase rows and give them to run_read_cases, which by default compares the full error
 * with its line and column, so the row texts are tied to the expected numbers byte by byte.
 * Writing tests compare exact text, covering both the form that keeps the record's own key order
 * and the form with sorted keys. The last test has Python read the written texts and report the
 * key order independently.
 */
#include "api/storage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "api/branding.h"
#include "api/image_meta.h"
#include "json/writer.h"
#include "python_keys.h"
#include "record_cases.h"

namespace bm::api {
namespace {

using test::ReadCase;

// The four required keys without braces, so a row can close the object at once or append more
// keys. It is 59 bytes long, as the five Cyrillic letters take two bytes each, and error columns
// count bytes. With the opening brace, an appended comma is column 61, and the 1 of "used":-1 is
// column 79. Changing a value here shifts the columns expected by the rows that fail after it.
const std::string kTeam = R"("id":"s1","kind":"team","title":"Отдел","root_id":"r1")";

TEST(StorageRecords, StorageReading) {
  // For kind, an unrecognised string, including one in different case, reads as Unknown, but null
  // or a number is an error. A one-key object such as {"external":null} also names a kind,
  // provided its value is null.
  std::vector<ReadCase<Storage>> cases = {
      {"the four required keys", "{" + kTeam + "}", "",
       [](const Storage& s) {
         EXPECT_EQ(s.id, "s1");
         EXPECT_EQ(s.kind, StorageKind::Team);
         EXPECT_EQ(s.title, "Отдел");
         EXPECT_EQ(s.root_id, "r1");
         // Absent and null both leave quota unset, whereas {} or [] gives a present Quota equal to
         // Quota{}.
         EXPECT_FALSE(s.quota.has_value());
         EXPECT_FALSE(s.can.has_value());
       }},
      {"every kind name", R"({"id":"a","kind":"shared_with_me","title":"t","root_id":"r"})", "",
       [](const Storage& s) { EXPECT_EQ(s.kind, StorageKind::SharedWithMe); }},
      {"kind in other case is the catch-all",
       R"({"id":"a","kind":"Team","title":"t","root_id":"r"})", "",
       [](const Storage& s) { EXPECT_EQ(s.kind, StorageKind::Unknown); }},
      {"kind unknown is the catch-all", R"({"id":"a","kind":"unknown","title":"t","root_id":"r"})",
       "", [](const Storage& s) { EXPECT_EQ(s.kind, StorageKind::Unknown); }},
      {"empty kind is the catch-all", R"({"id":"a","kind":"","title":"t","root_id":"r"})", "",
       [](const Storage& s) { EXPECT_EQ(s.kind, StorageKind::Unknown); }},
      {"kind as a one-key object",
       R"({"id":"a","kind":{"external":null},"title":"t","root_id":"r"})", "",
       [](const Storage& s) { EXPECT_EQ(s.kind, StorageKind::External); }},
      {"quota null is not set", "{" + kTeam + R"(,"quota":null})", "",
       [](const Storage& s) { EXPECT_FALSE(s.quota.has_value()); }},
      {"empty quota object", "{" + kTeam + R"(,"quota":{}})", "",
       [](const Storage& s) { EXPECT_EQ(s.quota, Quota{}); }},
      {"empty quota array", "{" + kTeam + R"(,"quota":[]})", "",
       [](const Storage& s) { EXPECT_EQ(s.quota, Quota{}); }},
      {"quota figures", "{" + kTeam + R"(,"quota":{"used":5,"limit":10}})", "",
       [](const Storage& s) {
         // Positional order is used, then limit.
         EXPECT_EQ(s.quota, (Quota{5, 10}));
       }},
      {"capabilities", "{" + kTeam + R"(,"can":{"write":true,"delete":true}})", "",
       [](const Storage& s) {
         ASSERT_TRUE(s.can.has_value());
         EXPECT_TRUE(s.can->write);
         // The JSON key is "delete"; the member's underscore avoids the C++ keyword.
         EXPECT_TRUE(s.can->delete_);
         // A capability missing from the object reads as false.
         EXPECT_FALSE(s.can->read);
       }},
      {"an extra key is ignored", "{" + kTeam + R"(,"owner":{"id":7}})", ""},
      {"array form with the first four values", R"(["s","personal","t","r"])", "",
       [](const Storage& s) { EXPECT_EQ(s.kind, StorageKind::Personal); }},
      {"array form with all six values", R"(["s","personal","t","r",[1,2],[true]])", "",
       [](const Storage& s) {
         // Nested records accept the array form too: [1,2] is used and limit, and [true] sets
         // read, the first capability.
         EXPECT_EQ(s.quota, (Quota{1, 2}));
         EXPECT_TRUE(s.can->read);
       }},

      {"kind null", R"({"id":"a","kind":null})", "expected value at line 1 column 18"},
      {"kind a number", R"({"id":"a","kind":3})", "expected value at line 1 column 18"},
      {"kind a one-key object with a value", R"({"id":"a","kind":{"team":1}})",
       "invalid type: integer `1`, expected unit at line 1 column 26"},
      {"negative used", "{" + kTeam + R"(,"quota":{"used":-1}})",
       "invalid value: integer `-1`, expected u64 at line 1 column 79"},
      {"no root_id", R"({"id":"a","kind":"team","title":"t"})",
       "missing field `root_id` at line 1 column 36"},
      {"neither id nor title", R"({"kind":"team","root_id":"r"})",
       "missing field `id` at line 1 column 29"},
      {"repeated kind", R"({"kind":"team","kind":"team"})",
       "duplicate field `kind` at line 1 column 21"},
      {"repeated limit", "{" + kTeam + R"(,"quota":{"limit":1,"limit":1}})",
       "duplicate field `limit` at line 1 column 87"},
      {"array form with three values", R"(["s","team","t"])",
       "invalid length 3, expected struct Storage with 6 elements at line 1 column 16"},
      {"array form with seven values", R"(["s","team","t","r",null,null,1])",
       "trailing characters at line 1 column 31"},
      {"a number", "1", "invalid type: integer `1`, expected struct Storage at line 1 column 1"},
  };
  // The columns show when an error is raised. A repeated key is reported at the end of its second
  // name, before its value: {"kind":"team","kind" is 21 bytes. A missing key is reported at the
  // closing brace, and when id and title are both absent id is the one named.
  test::run_read_cases(cases);
}

TEST(StorageRecords, StorageListReading) {
  // List elements may mix the object and array forms, and one bad element fails the whole read. In
  // that row the error column is 73, the closing brace of the second element, counted from the
  // start of the list.
  std::vector<ReadCase<std::vector<Storage>>> cases = {
      {"two storages in both forms", "[{" + kTeam + R"(},["s2","external","t","r"]])", "",
       [](const std::vector<Storage>& v) {
         ASSERT_EQ(v.size(), 2u);
         EXPECT_EQ(v[1].kind, StorageKind::External);
       }},
      {"empty list", "[]", "", [](const std::vector<Storage>& v) { EXPECT_TRUE(v.empty()); }},
      {"not a list", R"({"items":[]})",
       "invalid type: map, expected a sequence at line 1 column 0"},
      {"null is not a list", "null", "invalid type: null, expected a sequence at line 1 column 4"},
      {"an element that is a string", R"(["s"])",
       "invalid type: string \"s\", expected struct Storage at line 1 column 4"},
      {"one bad element fails the list", "[{" + kTeam + R"(},{"id":"x"}])",
       "missing field `kind` at line 1 column 73"},
  };
  test::run_read_cases(cases);
}

// The catch-all has a text of its own. A kind read from an unrecognised string such as "Team" is
// therefore written as "unknown", since the enum value does not hold the original.
TEST(StorageRecords, KindIsWrittenAsItsText) {
  struct Row {
    StorageKind kind;
    const char* text;
  };
  for (const Row& row :
       {Row{StorageKind::Personal, "personal"}, Row{StorageKind::SharedWithMe, "shared_with_me"},
        Row{StorageKind::Team, "team"}, Row{StorageKind::External, "external"},
        Row{StorageKind::Unknown, "unknown"}}) {
    EXPECT_EQ(json::enum_name(row.kind), row.text);
  }
}

TEST(StorageRecords, BrandingReading) {
  // Reading into an optional makes null acceptable here; it means no branding, while {} and []
  // mean a branding with nothing set. Comparing the optional with Branding{} tells these apart,
  // because an empty optional does not equal a value.
  std::vector<ReadCase<std::optional<Branding>>> cases = {
      {"null is no branding", "null", "",
       [](const std::optional<Branding>& b) { EXPECT_FALSE(b.has_value()); }},
      {"empty object is a branding with nothing set", "{}", "",
       [](const std::optional<Branding>& b) { EXPECT_EQ(b, Branding{}); }},
      {"empty array likewise", "[]", "",
       [](const std::optional<Branding>& b) { EXPECT_EQ(b, Branding{}); }},
      {"texts kept exactly",
       R"({"title":" Acme ","color":"zz","icon_url":"/i.png","short_title":null})", "",
       [](const std::optional<Branding>& b) {
         // Texts are neither trimmed nor checked: the outer spaces stay, and "zz" is accepted as a
         // color.
         EXPECT_EQ(b->title, " Acme ");
         EXPECT_EQ(b->color, "zz");
         EXPECT_EQ(b->icon_url, "/i.png");
         EXPECT_FALSE(b->short_title.has_value());
       }},
      {"array form", R"(["Acme","A"])", "",
       [](const std::optional<Branding>& b) {
         EXPECT_EQ(b->title, "Acme");
         // The second array value is short_title, so the order is that of the members; the missing
         // later values stay unset.
         EXPECT_EQ(b->short_title, "A");
         EXPECT_FALSE(b->color.has_value());
       }},
      {"repeated colour", R"({"color":"#fff","color":"#000"})",
       "duplicate field `color` at line 1 column 23"},
      {"number for a text", R"({"title":1})",
       "invalid type: integer `1`, expected a string at line 1 column 10"},
      {"a string", R"("Acme")",
       "invalid type: string \"Acme\", expected struct Branding at line 1 column 6"},
  };
  test::run_read_cases(cases);
}

TEST(StorageRecords, MetaReading) {
  std::vector<ReadCase<Meta>> cases = {
      {"url and etag", R"({"url":"https://h/i.png","etag":"\"abc\""})", "",
       [](const Meta& m) {
         EXPECT_EQ(m.url, "https://h/i.png");
         // The quotes are part of the tag. JSON escaping is undone on reading, and the Writing
         // test expects the quotes to be escaped again.
         EXPECT_EQ(m.etag, "\"abc\"");
       }},
      {"null etag", R"({"url":"u","etag":null})", "", [](const Meta& m) { EXPECT_FALSE(m.etag); }},
      {"no url", R"({"etag":"x"})", "missing field `url` at line 1 column 12"},
      {"array form without url", "[]",
       "invalid length 0, expected struct Meta with 2 elements at line 1 column 2"},
      {"repeated etag", R"({"url":"u","etag":null,"etag":null})",
       "duplicate field `etag` at line 1 column 29"},
  };
  // Unlike etag, url is required in both forms, so even the empty array fails, with an invalid
  // length.
  test::run_read_cases(cases);
}

// Covers two key orders and the treatment of unset members. An unset short_title is left out of
// the text, while an unset icon_url or color is written as null.
TEST(StorageRecords, Writing) {
  Branding title_only;
  title_only.title = "Acme";
  // Positional order: title, short_title, icon_url, color.
  Branding full{"Acme Corporation", "Acme", "https://h/icon.png", "#112233"};
  struct Row {
    const char* name;
    std::string got;
    std::string want;
  };
  // The texts are produced while this table is built, so the loop below merely compares finished
  // strings. Going through to_value sorts the keys, while to_text and to_pretty_text keep the
  // member order.
  std::vector<Row> rows = {
      {"branding with only a title, settings file form", json::to_text(title_only),
       R"({"title":"Acme","icon_url":null,"color":null})"},
      {"full branding, settings file form", json::to_text(full),
       R"({"title":"Acme Corporation","short_title":"Acme","icon_url":"https://h/icon.png","color":"#112233"})"},
      {"branding in the status reply: keys sorted", json::dump(json::to_value(title_only)),
       R"({"color":null,"icon_url":null,"title":"Acme"})"},
      {"full branding in the status reply", json::dump(json::to_value(full)),
       R"({"color":"#112233","icon_url":"https://h/icon.png","short_title":"Acme","title":"Acme Corporation"})"},
      {"branding settings file form, pretty", json::to_pretty_text(title_only),
       "{\n  \"title\": \"Acme\",\n  \"icon_url\": null,\n  \"color\": null\n}"},
      {"meta without an entity tag", Meta{"https://h/p.jpg", std::nullopt}.serialize(),
       R"({"url":"https://h/p.jpg","etag":null})"},
      {"meta with an entity tag", Meta{"u", "\"e\""}.serialize(), R"({"url":"u","etag":"\"e\""})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // An exact comparison, so key order, spacing and line breaks all count.
    EXPECT_EQ(row.got, row.want);
  }
}

TEST(StorageRecords, PythonSeesTheWrittenKeyOrder) {
  Branding full{"Acme Corporation", "Acme", "https://h/icon.png", "#112233"};
  // The "" path is the top object. If Python could not run or read the text, the helper has
  // already failed the test and the lookup gives an empty list, so this comparison fails as well.
  EXPECT_EQ(test::python_key_orders(json::to_pretty_text(full))[""],
            (std::vector<std::string>{"title", "short_title", "icon_url", "color"}));
  // The same record with sorted keys: color moves from last to first.
  EXPECT_EQ(test::python_key_orders(json::dump(json::to_value(full)))[""],
            (std::vector<std::string>{"color", "icon_url", "short_title", "title"}));
  // url before etag is not alphabetical, so this also shows that serialize() does not sort. The
  // unset etag still appears as a key.
  EXPECT_EQ(test::python_key_orders(Meta{"u", std::nullopt}.serialize())[""],
            (std::vector<std::string>{"url", "etag"}));
}

}  // namespace
}  // namespace bm::api
