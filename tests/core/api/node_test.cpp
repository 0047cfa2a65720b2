/*
 * Pins how Node records are read from JSON and written back. A table of texts goes to one shared
 * runner, with checks on the value read or the exact error, line and column included. The writing
 * tests take their nodes from read_node, call serialize and compare the dump with fixed strings.
 * Others read a written node back, write nodes inside a Page, and use python_key_orders to see the
 * keys in the order they stand in the text. Many texts are built on kMinimal, so its length and
 * the order of Node's fields both show up in the expected messages.
 */
#include "api/node.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/page.h"
#include "json/writer.h"
#include "python_keys.h"
#include "record_cases.h"

namespace bm::api {
namespace {

using test::ReadCase;

// The five required keys; `can` given as an empty object.
const std::string kMinimal = R"("id":"n1","type":"file","name":"a.txt","etag":"e1","can":{})";

// Puts extra keys behind the required ones. kMinimal is 59 bytes, so after the opening brace and
// the comma the extra text starts at column 62. The refusal rows count from there: "labels":null
// is 13 bytes long and its error is expected at column 74. A longer or shorter kMinimal shifts all
// these columns. The extra text must not be empty, or a comma would stand right before the closing
// brace.
std::string node(const std::string& extra) { return "{" + kMinimal + "," + extra + "}"; }

// Joins n nulls with commas between them and none at either end, so nulls(3) is null,null,null and
// the caller writes the commas around the run. With n of 0 the result is empty, and two of the
// caller's commas would then meet.
std::string nulls(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += i ? ",null" : "null";
  return s;
}

// In the array form a value's place decides its field: id, type, name and parent_id come first,
// etag is sixth, size seventh and can seventeenth. The full row is built to that count: 6 values,
// 9 nulls, a list, can, 12 nulls, a list and 3 nulls make 33. Adding or moving a field changes
// these rows and the number in the length messages.
TEST(NodeRecords, NodeReading) {
  // The column in a refusal is where the reader stood when it gave up. A missing key is noticed at
  // the closing brace, so the 44-byte text without etag fails at column 44, and when several are
  // missing the first in field order is named. A repeated key is noticed at the end of its second
  // name, before the value is looked at: {"id":"n","name":"a","name" is 27 bytes, hence column 27.
  // That is why equal values, or a first value of null, make no difference.
  std::vector<ReadCase<Node>> cases = {
      {"only the required keys", "{" + kMinimal + "}", "",
       [](const Node& n) {
         EXPECT_EQ(n.id, "n1");
         EXPECT_EQ(n.type, NodeType::File);
         // An empty object for can is enough and leaves every flag false. The key itself is
         // required, as the row without it shows.
         EXPECT_EQ(n.can, Capabilities{});
         // Absent lists read as empty ones. Null is not the same here: the rows with null for
         // labels and tags are refused.
         EXPECT_TRUE(n.labels.empty());
         EXPECT_TRUE(n.tags.empty());
         // Each optional is asked whether it holds a value, not what the value is. A size of 0 or
         // a favorite of false would count as set and fail this line.
         EXPECT_FALSE(n.parent_id || n.size || n.modified_at || n.favorite || n.team);
       }},
      {"folder", R"({"id":"d","type":"folder","name":"D","etag":"e","can":{}})", "",
       [](const Node& n) { EXPECT_TRUE(n.is_folder()); }},
      {"type as a one-key object",
       R"({"id":"d","type":{"folder":null},"name":"D","etag":"e","can":{}})", "",
       [](const Node& n) { EXPECT_TRUE(n.is_folder()); }},
      {"null optional values read as not set",
       node(R"("parent_id":null,"size":null,"modified_at":null,"favorite":null,"team":null,)"
            R"("recipients":null,"shortcut":null,"grif":null,"web_url":null)"),
       "",
       [](const Node& n) {
         // For these keys null and a missing key give the same result, so the reader cannot tell
         // them apart afterwards.
         EXPECT_FALSE(n.parent_id || n.size || n.modified_at || n.favorite || n.team ||
                      n.recipients || n.shortcut || n.grif || n.web_url);
       }},
      {"lenient times",
       node(R"("modified_at":"2024-03-01 10:00:00","created_at":"2024-03-01T12:00:00+03:00")"), "",
       [](const Node& n) {
         // A space may stand in for the T, and a time without an offset is taken as UTC, so the
         // hour stays 10.
         EXPECT_EQ(format_timestamp(*n.modified_at), "2024-03-01T10:00:00+00:00");
         // The offset is taken off on reading: 12:00 at +03:00 becomes 09:00 in UTC.
         EXPECT_EQ(format_timestamp(*n.created_at), "2024-03-01T09:00:00+00:00");
       }},
      {"an empty time text is no time", node(R"("modified_at":"")"), "",
       [](const Node& n) { EXPECT_FALSE(n.modified_at.has_value()); }},
      {"size 0 and the top of the u64 range",
       node(R"("size":0,"views_count":18446744073709551615)"), "",
       [](const Node& n) {
         // Comparing the optional with a number also proves that it is set, since an empty
         // optional equals no number.
         EXPECT_EQ(n.size, 0u);
         // This is 2^64 - 1. A reader that went through a signed integer or a double on the way
         // could not keep it.
         EXPECT_EQ(n.views_count, 18446744073709551615ull);
       }},
      {"labels in both forms",
       node(R"("labels":[{"id":"l1","color":"red","extra":[1]},["l2","T"]])"), "",
       [](const Node& n) {
         // ASSERT leaves the check at once on a wrong count, which keeps the indexing below within
         // the list.
         ASSERT_EQ(n.labels.size(), 2u);
         // The object form has no title, so that stays absent, and its unknown key "extra" is
         // dropped.
         EXPECT_EQ(n.labels[0], (Label{"l1", std::nullopt, "red"}));
         // The array form goes by place, id then title, and the color past its end stays absent.
         EXPECT_EQ(n.labels[1], (Label{"l2", "T", std::nullopt}));
       }},
      {"capabilities with an unknown key",
       R"({"id":"n","type":"file","name":"a","etag":"e","can":{"read":true,"x":{}}})", "",
       [](const Node& n) {
         EXPECT_TRUE(n.can.read);
         // The unknown key x is skipped without harm to the flags beside it, and a flag that is
         // not named reads as false.
         EXPECT_FALSE(n.can.download);
       }},
      {"capabilities in array form",
       R"({"id":"n","type":"file","name":"a","etag":"e","can":[true,false,true]})", "",
       [](const Node& n) {
         EXPECT_TRUE(n.can.read);
         EXPECT_FALSE(n.can.download);
         EXPECT_TRUE(n.can.write);
         // The three values go to read, download and write in that order. The array ends before
         // rename, which therefore stays false instead of causing a refusal.
         EXPECT_FALSE(n.can.rename);
       }},
      {"unknown keys of any kind are skipped",
       node(R"("colour":5,"more":{"a":[null,{"b":"c"}]},"list":["x"],"text":"y")"), ""},
      {"pass-through values kept as read",
       node(R"("team":{"b":1,"a":[7,7.5,-2]},"tags":[{"t":1},"x"])"), "",
       [](const Node& n) {
         // Numbers of different kinds can compare equal in nlohmann::json, 7 and 7.0 for example,
         // so the kind itself is checked. Losing it would change the text written later.
         EXPECT_EQ((*n.team)["a"][0].type(), nlohmann::json::value_t::number_unsigned);
         EXPECT_EQ((*n.team)["a"][1].type(), nlohmann::json::value_t::number_float);
         EXPECT_EQ((*n.team)["a"][2].type(), nlohmann::json::value_t::number_integer);
         EXPECT_EQ(n.tags.size(), 2u);
       }},
      {"array form reads each value by its kind", R"(["n","file","a",null,null,"e"," "])",
       "invalid type: string \" \", expected u64 at line 1 column 33"},
      {"array form up to can", "[\"n\",\"folder\",\"a\",\"p\",null,\"e\"," + nulls(9) + ",[],{}]",
       "",
       [](const Node& n) {
         // The fourth place is parent_id. The array stops right after can, and the places behind
         // it may be left out.
         EXPECT_EQ(n.parent_id, "p");
         EXPECT_TRUE(n.labels.empty());
         EXPECT_TRUE(n.is_folder());
       }},
      {"array form with all 33 values",
       "[\"n\",\"file\",\"a\",null,null,\"e\"," + nulls(9) + ",[],{}," + nulls(12) + ",[]," +
           nulls(3) + "]",
       ""},

      // Refusals.
      {"no etag", R"({"id":"n","type":"file","name":"a","can":{}})",
       "missing field `etag` at line 1 column 44"},
      {"neither id nor etag", R"({"type":"file","name":"a","can":{}})",
       "missing field `id` at line 1 column 35"},
      {"no can", R"({"id":"n","type":"file","name":"a","etag":"e"})",
       "missing field `can` at line 1 column 46"},
      {"type in other case", R"({"id":"n","type":"Folder"})",
       "unknown variant `Folder`, expected `file` or `folder` at line 1 column 25"},
      {"type a number", R"({"id":"n","type":1})", "expected value at line 1 column 18"},
      {"name twice, equal values", R"({"id":"n","name":"a","name":"a"})",
       "duplicate field `name` at line 1 column 27"},
      {"first value null still counts", R"({"parent_id":null,"parent_id":"p"})",
       "duplicate field `parent_id` at line 1 column 29"},
      {"labels null", node(R"("labels":null)"),
       "invalid type: null, expected a sequence at line 1 column 74"},
      {"tags null", node(R"("tags":null)"),
       "invalid type: null, expected a sequence at line 1 column 72"},
      {"can null", R"({"can":null})",
       "invalid type: null, expected struct Capabilities at line 1 column 11"},
      {"a flag of can null", R"({"can":{"read":null}})",
       "invalid type: null, expected a boolean at line 1 column 19"},
      {"a flag of can repeated", R"({"can":{"share":true,"share":false}})",
       "duplicate field `share` at line 1 column 28"},
      {"a label text repeated", node(R"("labels":[{"title":"a","title":"b"}])"),
       "duplicate field `title` at line 1 column 91"},
      {"a label that is a string", node(R"("labels":["x"])"),
       "invalid type: string \"x\", expected struct Label at line 1 column 74"},
      {"a number for id", R"({"id":5})",
       "invalid type: integer `5`, expected a string at line 1 column 7"},
      {"a string for size", node(R"("size":"5")"),
       "invalid type: string \"5\", expected u64 at line 1 column 71"},
      {"a negative count", node(R"("children_count":-1)"),
       "invalid value: integer `-1`, expected u64 at line 1 column 80"},
      {"a fractional count", node(R"("size":1.0)"),
       "invalid type: floating point `1.0`, expected u64 at line 1 column 71"},
      {"an unreadable time", node(R"("created_at":"yesterday")"),
       "время не разобралось: yesterday at line 1 column 86"},
      {"a date without a time", node(R"("created_at":"2024-05-01")"),
       "время не разобралось: 2024-05-01 at line 1 column 87"},
      {"array form of three values", R"(["n","file","a"])",
       "invalid length 3, expected struct Node with 33 elements at line 1 column 16"},
      {"array form of four values, the fourth null", R"(["n","file","a",null])",
       "invalid length 5, expected struct Node with 33 elements at line 1 column 21"},
      {"array form without can", "[\"n\",\"file\",\"a\",null,null,\"e\"," + nulls(9) + ",[]]",
       "invalid length 16, expected struct Node with 33 elements at line 1 column 78"},
      {"array form of 34 values",
       "[\"n\",\"file\",\"a\",null,null,\"e\"," + nulls(9) + ",[],{}," + nulls(12) + ",[]," +
           nulls(4) + "]",
       "trailing characters at line 1 column 160"},
      {"a string", R"("n1")",
       "invalid type: string \"n1\", expected struct Node at line 1 column 4"},
      {"128 levels inside a pass-through value",
       node("\"grif\":" + std::string(127, '[') + std::string(127, ']')),
       "recursion limit exceeded at line 1 column 195"},
      {"malformed text inside an unknown key", node(R"("x":{"a" 1})"),
       "expected `:` at line 1 column 71"},
  };
  // The number in a length message is not always the count of values given. Places are filled in
  // turn, and the message tells how many were passed before one that may not be left out. Three
  // values stop at the fourth place and report 3. With four values the fifth place may be missing,
  // but etag in the sixth may not, so the report is 5. A value too many is another error, set at
  // its first byte: the 34th value begins at column 160.
  test::run_read_cases(cases);
}

// A list has no partial success: one bad node refuses all of it. Columns run through the whole
// text, not per node. The bracket and the first node take 62 bytes, the comma is the 63rd, and the
// second node closes at 73, where its missing type is noticed.
TEST(NodeRecords, NodeListReading) {
  std::vector<ReadCase<std::vector<Node>>> cases = {
      {"two nodes", "[{" + kMinimal + "},{" + kMinimal + "}]", "",
       [](const std::vector<Node>& v) { EXPECT_EQ(v.size(), 2u); }},
      {"one bad node fails the list", "[{" + kMinimal + R"(},{"id":"x"}])",
       "missing field `type` at line 1 column 73"},
  };
  test::run_read_cases(cases);
}

Node read_node(const std::string& text) {
  Node n;
  json::Error err;
  // EXPECT is used because ASSERT returns without a value and so works only in void functions.
  // After a failed read the caller goes on with whatever is in n, so later mismatches in the same
  // test may only follow from this one.
  EXPECT_TRUE(json::from_text(text, n, err)) << err.describe();
  return n;
}

// What kMinimal turns into when written: 18 keys in byte order without spaces, absent optionals as
// null, and can spelled out with all eleven flags. NodePageWriting puts the same text inside a
// page.
const std::string kMinimalMap =
    R"({"can":{"create_children":false,"create_shortcut":false,"delete":false,"download":false,)"
    R"("move":false,"offline":false,"public_link":false,"read":false,"rename":false,"share":false,)"
    R"("write":false},"crc32":null,"created_at":null,"etag":"e1","id":"n1","labels":[],"locked_by":null,)"
    R"("mime":null,"modified_at":null,"name":"a.txt","owner":null,"parent_id":null,"sha256":null,)"
    R"("size":null,"storage_id":null,"type":"file","version_id":null,"web_url":null})";

// Names every key of Node, deliberately not in sorted order, and adds an unknown one. It mixes
// values that are easy to lose: size 0, favorite false, an empty public_links, an empty label
// object and a null modified_by. The two times are written in different styles.
const std::string kFullNode = R"({
  "id": "n2", "type": "folder", "name": "Отчёты", "parent_id": "p", "storage_id": "s",
  "etag": "e2", "size": 0, "modified_at": "2024-03-01T10:00:00.5Z", "created_at": "2024-03-01 10:00:00",
  "version_id": "v", "sha256": "ab", "crc32": "cd", "mime": "inode/directory", "owner": "o",
  "locked_by": "l", "labels": [{"id": "l1", "title": "Важно", "color": "#f00"}, {}],
  "can": {"read": true, "delete": true, "create_shortcut": true}, "web_url": "https://h/n2",
  "favorite": false, "shortcut": {"b": 1, "a": 2}, "recipients": [{"id": "u"}], "public_links": [],
  "team": {"id": "t"}, "children_count": 3, "path": "/Отчёты", "owner_name": "Ольга",
  "versions_count": 1, "created_by": {"name": "z", "id": 1}, "modified_by": null,
  "tags": [{"title": "x", "id": 7.5}], "grif": "dsp", "comments_count": 0, "views_count": 12,
  "unknown": {"ignored": true}
})";

// The written form of kFullNode. It has 32 keys and not 33, because the null modified_by is left
// out, as is the unknown key. The empty public_links stays, and the empty label becomes three
// nulls. Keys inside pass-through values are sorted too: shortcut came as b, a and leaves as a, b.
// The half second is written with three digits, .500.
const std::string kFullMap =
    R"({"can":{"create_children":false,"create_shortcut":true,"delete":true,"download":false,)"
    R"("move":false,"offline":false,"public_link":false,"read":true,"rename":false,"share":false,)"
    R"("write":false},"children_count":3,"comments_count":0,"crc32":"cd",)"
    R"("created_at":"2024-03-01T10:00:00+00:00","created_by":{"id":1,"name":"z"},"etag":"e2",)"
    R"("favorite":false,"grif":"dsp","id":"n2",)"
    R"("labels":[{"color":"#f00","id":"l1","title":"Важно"},{"color":null,"id":null,"title":null}],)"
    R"("locked_by":"l","mime":"inode/directory","modified_at":"2024-03-01T10:00:00.500+00:00",)"
    R"("name":"Отчёты","owner":"o","owner_name":"Ольга","parent_id":"p","path":"/Отчёты",)"
    R"("public_links":[],"recipients":[{"id":"u"}],"sha256":"ab","shortcut":{"a":2,"b":1},"size":0,)"
    R"("storage_id":"s","tags":[{"id":7.5,"title":"x"}],"team":{"id":"t"},"type":"folder",)"
    R"("version_id":"v","versions_count":1,"views_count":12,"web_url":"https://h/n2"})";

TEST(NodeRecords, NodeMapWriting) {
  // Sets apart the cases where a value looks empty: false and 0 are values and get written, while
  // an empty tags list and a null team give no key at all.
  Node favorite_false = read_node(node(R"("favorite":false,"tags":[],"team":null,"size":0)"));
  // One nanosecond is the smallest step nine digits can show. Keeping time in microseconds or in a
  // double would lose it.
  Node nanos = read_node(node(R"("modified_at":"2024-03-01T10:00:00.000000001Z")"));
  struct Row {
    const char* name;
    std::string got;
    std::string want;
  };
  // The texts in got are made while the table is built, so any read failure is reported before the
  // first row name is traced. In the last row Capabilities{true, true} sets the first two members,
  // read and download, although they stand apart in the sorted output.
  std::vector<Row> rows = {
      {"only the required keys: the first 18 keys, nulls written",
       json::dump(read_node("{" + kMinimal + "}").serialize()), kMinimalMap},
      {"every key", json::dump(read_node(kFullNode).serialize()), kFullMap},
      {"favorite false kept, empty tags and null team left out, size 0 written",
       json::dump(favorite_false.serialize()),
       R"({"can":{"create_children":false,"create_shortcut":false,"delete":false,"download":false,)"
       R"("move":false,"offline":false,"public_link":false,"read":false,"rename":false,"share":false,)"
       R"("write":false},"crc32":null,"created_at":null,"etag":"e1","favorite":false,"id":"n1","labels":[],)"
       R"("locked_by":null,"mime":null,"modified_at":null,"name":"a.txt","owner":null,"parent_id":null,)"
       R"("sha256":null,"size":0,"storage_id":null,"type":"file","version_id":null,"web_url":null})"},
      {"a time with one nanosecond", json::dump(nanos.serialize()["modified_at"]),
       R"("2024-03-01T10:00:00.000000001+00:00")"},
      {"capabilities alone", json::dump(Capabilities{true, true}.serialize()),
       R"({"create_children":false,"create_shortcut":false,"delete":false,"download":true,"move":false,)"
       R"("offline":false,"public_link":false,"read":true,"rename":false,"share":false,"write":false})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.got, row.want);
  }
}

TEST(NodeRecords, NodeMapReadsBackTheSame) {
  // The round trip holds although the written text differs from kFullNode: a left-out key reads
  // like a null one, and both time styles come back as the same instants.
  Node n = read_node(kFullNode);
  EXPECT_EQ(read_node(json::dump(n.serialize())), n);
}

TEST(NodeRecords, NodePageWriting) {
  Page<Node> last;
  last.items.push_back(read_node("{" + kMinimal + "}"));
  // Page is serialized as an rvalue, so the page is given up here and not looked at again. The
  // last page still writes its cursor, as null.
  EXPECT_EQ(json::dump(std::move(last).serialize()),
            R"({"items":[)" + kMinimalMap + R"(],"next_cursor":null})");

  // A page without nodes writes an empty list, not null, which matches the reader's refusal of
  // null for items.
  Page<Node> more;
  more.next_cursor = "c2";
  EXPECT_EQ(json::dump(std::move(more).serialize()), R"({"items":[],"next_cursor":"c2"})");
}

// The node map's first 18 keys, which are always there.
const std::vector<std::string> kAlwaysKeys = {
    "can",       "crc32", "created_at",  "etag", "id",         "labels",
    "locked_by", "mime",  "modified_at", "name", "owner",      "parent_id",
    "sha256",    "size",  "storage_id",  "type", "version_id", "web_url"};

// All 33 keys as they must stand in the text. Byte order puts the underscore (0x5F) before small
// letters, so version_id comes before versions_count, and a name comes before a longer one that
// starts with it, as owner before owner_name. A new key of Node has to be added here at its sorted
// place.
const std::vector<std::string> kAllKeysInOrder = {"can",
                                                  "children_count",
                                                  "comments_count",
                                                  "crc32",
                                                  "created_at",
                                                  "created_by",
                                                  "etag",
                                                  "favorite",
                                                  "grif",
                                                  "id",
                                                  "labels",
                                                  "locked_by",
                                                  "mime",
                                                  "modified_at",
                                                  "modified_by",
                                                  "name",
                                                  "owner",
                                                  "owner_name",
                                                  "parent_id",
                                                  "path",
                                                  "public_links",
                                                  "recipients",
                                                  "sha256",
                                                  "shortcut",
                                                  "size",
                                                  "storage_id",
                                                  "tags",
                                                  "team",
                                                  "type",
                                                  "version_id",
                                                  "versions_count",
                                                  "views_count",
                                                  "web_url"};

// The flags in written order, which is not the order of the members: the array form of can begins
// with read, download, write.
const std::vector<std::string> kCapabilityKeys = {"create_children",
                                                  "create_shortcut",
                                                  "delete",
                                                  "download",
                                                  "move",
                                                  "offline",
                                                  "public_link",
                                                  "read",
                                                  "rename",
                                                  "share",
                                                  "write"};

TEST(NodeRecords, PythonSeesTheNodeMapKeysInByteOrder) {
  Node full = read_node(kFullNode);
  // kFullNode has null for modified_by, so it is set here to bring the map to all 33 keys. Both
  // levels of the value are given unsorted, z before a and y before b, to show that sorting
  // reaches inside pass-through values.
  full.modified_by = nlohmann::json::parse(R"({"z":1,"a":{"y":2,"b":3}})");
  Page<Node> page;
  page.items.push_back(read_node("{" + kMinimal + "}"));
  page.items.push_back(full);
  page.next_cursor = "next";
  // The result is looked up by the path of an object within the text, with list places as numbers:
  // /items/1/labels/0 is the first label of the second node.
  auto orders = test::python_key_orders(json::dump(std::move(page).serialize()));

  EXPECT_EQ(orders[""], (std::vector<std::string>{"items", "next_cursor"}));
  EXPECT_EQ(orders["/items/0"], kAlwaysKeys);
  EXPECT_EQ(orders["/items/1"], kAllKeysInOrder);
  EXPECT_EQ(orders["/items/0/can"], kCapabilityKeys);
  EXPECT_EQ(orders["/items/1/labels/0"], (std::vector<std::string>{"color", "id", "title"}));
  EXPECT_EQ(orders["/items/1/modified_by"], (std::vector<std::string>{"a", "z"}));
  EXPECT_EQ(orders["/items/1/modified_by/a"], (std::vector<std::string>{"b", "y"}));
  // Covers the objects not listed above as well, such as the second label or shortcut, and prints
  // the path of one that is out of order.
  for (const auto& [path, keys] : orders) {
    EXPECT_TRUE(test::ascending(keys)) << path;
  }
}

}  // namespace
}  // namespace bm::api
