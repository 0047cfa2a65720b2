// Reading texts one after the other into one object gives, at every step,
// what a fresh object reads from that text: the same value or the same
// error at the same place, whatever the object held before. The node page,
// as the listings read it, is one of the cases.

#include "json/reuse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "api/node.h"
#include "api/page.h"

namespace {

struct Tag {
  std::string id;
  std::optional<std::string> title;
  bool pinned = true;  // a default that is not the type's own

  bool operator==(const Tag&) const = default;
};

struct Item {
  std::string name;
  std::optional<std::string> note;
  std::optional<Tag> main;
  std::vector<Tag> tags;
  std::vector<std::string> words;
  uint64_t count = 7;
  std::optional<nlohmann::json> extra;

  bool operator==(const Item&) const = default;
};

}  // namespace

template <>
struct bm::json::Record<Tag> {
  static constexpr std::string_view type_name = "Tag";
  static constexpr auto fields = std::make_tuple(
      required("id", &Tag::id), optional("title", &Tag::title), defaulted("pinned", &Tag::pinned));
};

template <>
struct bm::json::Record<Item> {
  static constexpr std::string_view type_name = "Item";
  static constexpr auto fields = std::make_tuple(
      required("name", &Item::name), optional("note", &Item::note), optional("main", &Item::main),
      defaulted("tags", &Item::tags), defaulted("words", &Item::words),
      defaulted("count", &Item::count), optional("extra", &Item::extra));
};

namespace bm::json {
namespace {

// Every text is read into the one object kept from the steps before and,
// beside it, into a fresh one; both must agree.
template <class T>
void expect_steps_agree(const std::vector<std::string>& texts) {
  T kept{};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    T fresh{};
    Error fresh_error, kept_error;
    const bool fresh_ok = from_text(text, fresh, fresh_error);
    const bool kept_ok = reread_text(text, kept, kept_error);
    ASSERT_EQ(kept_ok, fresh_ok) << kept_error.describe() << " / " << fresh_error.describe();
    if (fresh_ok) {
      EXPECT_EQ(kept, fresh);
      // Generic numbers compare equal across kinds; their texts do not.
      EXPECT_EQ(to_text(kept), to_text(fresh));
    } else {
      EXPECT_EQ(kept_error.describe(), fresh_error.describe());
      kept = T{};  // what a failed read leaves is no one's to read
    }
  }
}

TEST(Reread, ItemsReadOneAfterTheOtherMatchFreshReads) {
  expect_steps_agree<std::vector<Item>>({
      // Everything given, then the same items with fields left out.
      R"([{"name":"a","note":"n","main":{"id":"m","title":"t","pinned":false},
           "tags":[{"id":"x","title":"X"},{"id":"y","pinned":false}],"words":["w"],"count":1,
           "extra":{"k":[1,2]}},
          {"name":"b","note":"longer note than before","tags":[{"id":"z"}]}])",
      R"([{"name":"a2"},{"name":"b2","main":{"id":"m2"},"tags":[{"id":"q"}]}])",
      // More items than before, then fewer, then none.
      R"([{"name":"1","note":"x"},{"name":"2"},{"name":"3","main":{"id":"m3","title":"T"}}])",
      R"([{"name":"only","main":null,"note":null}])",
      R"([])",
      // The array form of a record.
      R"([["arr","note",{"id":"mm"},[["t1","T1",false]]],["arr2"]])",
      R"([{"name":"after arrays","tags":[["t2"]]}])",
      // Errors at their places, and a good read after each.
      R"([{"name":"ok"},{"note":"no name"}])",
      R"([{"name":"ok","main":{"id":"m","title":"t"}}])",
      R"([{"name":"dup","name":"again"}])",
      R"([{"name":"a","tags":[{"id":"x"},{"title":"no id"}]}])",
      R"([{"name":"a","tags":[{"id":"x"},{"id":"y"}]}, 5])",
      R"([{"name":"a","count":-1}])",
      R"([{"name":"a"},)",
      R"([{"name":"a","words":["one","two"]}])",
  });
}

// Generic values keep the room of what they held where the kinds match:
// keys given again, dropped and added, repeated keys, arrays that grow and
// shrink, values that change kind, faults deep inside.
TEST(Reread, GenericValuesReadOneAfterTheOtherMatchFreshReads) {
  expect_steps_agree<nlohmann::json>({
      R"({"a":"a text longer than the small-text room","b":[1,"x",{"c":null}],"d":{"e":"f"}})",
      R"({"b":[2],"a":"short","z":true})",
      R"({"a":{"now":"an object"},"b":[3,4.5,-5,"six",[7]],"a":"the last of a repeated key"})",
      R"({"d":{"e":"f","g":[]},"d":{"h":1},"b":[{"c":"d"},18446744073709551615]})",
      R"(["an array now",{"k":1}])",
      R"(["x",{"k":"\u00e9 \"quoted\""},1.5,-2,[]])",
      R"("just text")",
      R"(null)",
      R"({"a":"x","b":[1,2,{"c":"d"}]})",
      R"({"a":"x","b":[1,2,{"c":"d" 1}]})",
      R"({"a":"x","b":[1,2,{"c":"d"}],"e":"\x"})",
      R"({"a":"x","b":[1,2,{"c":"d"}]})",
      R"({"a":[1,2})",
      std::string(127, '[') + std::string(127, ']'),
      std::string(127, '[') + std::string(127, ']'),
      std::string(128, '['),
      R"([[[1],[2]],"x"])",
  });
}

std::string node_text(const std::string& id, const std::string& extra) {
  return R"({"id":")" + id + R"(","type":"file","name":"Отчёт \")" + id + R"(\".pdf","etag":"e)" +
         id + R"(","can":{"read":true,"write":true})" + extra + "}";
}

TEST(Reread, NodePagesReadIntoOnePageMatchFreshReads) {
  expect_steps_agree<api::Page<api::Node>>({
      R"({"items":[)" + node_text("1", R"(,"size":10,"mime":"application/pdf",
          "labels":[{"id":"l","title":"Важно","color":"#f00"}],"tags":[{"id":"t"}],
          "modified_at":"2024-05-01T12:00:10.250+03:00","created_by":{"id":"u"})") +
          "," + node_text("2", R"(,"sha256":"ab","favorite":true)") + R"(],"next_cursor":"c1"})",
      R"({"items":[)" + node_text("3", "") + "]}",
      R"({"items":[)" + node_text("4", R"(,"parent_id":"p","web_url":"https://h/n/4")") + "," +
          node_text("5", "") + "," + node_text("6", R"(,"labels":[])") + R"(],"next_cursor":null})",
      R"({"items":[)" + node_text("7", R"(,"can":{"read":false})") + "]}",
      R"({"items":[{"id":"8","type":"file","name":"n","can":{}}]})",
      R"({"next_cursor":"only a cursor"})",
  });
}

}  // namespace
}  // namespace bm::json
