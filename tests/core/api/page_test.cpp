/*
 * Pins how a Page, a list of items with an optional cursor to the next page, is read and written
 * for both Storage and Node. Tables of texts check the values or the exact errors, and an error in
 * an item becomes the error of the page. A separate test reads long node pages of uneven shape and
 * limits how much room the item list may keep.
 */
#include "api/page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/node.h"
#include "api/storage.h"
#include "json/writer.h"
#include "record_cases.h"

namespace bm::api {
namespace {

using test::ReadCase;

// Takes 68 bytes but only 61 characters, as the seven Cyrillic letters are two bytes each. Error
// columns count bytes: in the bad item row 10 bytes, this text, a comma and a 24-byte item give
// column 103.
const std::string kStorage = R"({"id":"s","kind":"personal","title":"Мой диск","root_id":"r"})";

TEST(PageRecords, StoragePageReading) {
  using P = Page<Storage>;
  // Shared by the rows where a missing list, a missing cursor and a null cursor must all end as
  // the same empty last page.
  auto empty_last = [](const P& p) {
    EXPECT_TRUE(p.items.empty());
    EXPECT_FALSE(p.next_cursor.has_value());
  };
  // Only null or a missing key means there is no next page; an empty cursor text is kept as a set
  // value. A third value in the array form is refused at its first byte, column 10.
  std::vector<ReadCase<P>> cases = {
      {"empty object: empty last page", "{}", "", empty_last},
      {"empty items and null cursor", R"({"items":[],"next_cursor":null})", "", empty_last},
      {"items and a cursor", R"({"next_cursor":"c2","items":[)" + kStorage + "]}", "",
       [](const P& p) {
         ASSERT_EQ(p.items.size(), 1u);
         EXPECT_EQ(p.items[0].title, "Мой диск");
         EXPECT_EQ(p.next_cursor, "c2");
       }},
      {"an empty cursor text is still a cursor", R"({"next_cursor":""})", "",
       [](const P& p) { EXPECT_EQ(p.next_cursor, ""); }},
      {"unknown keys skipped", R"({"total":3,"items":[],"links":{"next":null}})", "", empty_last},
      {"array form: items then cursor", "[[" + kStorage + R"(],"c"])", "",
       [](const P& p) {
         EXPECT_EQ(p.items.size(), 1u);
         EXPECT_EQ(p.next_cursor, "c");
       }},
      {"empty array form", "[]", "", empty_last},
      {"whitespace around", " \n{ } \t", "", empty_last},

      {"items twice", R"({"items":[],"items":[]})", "duplicate field `items` at line 1 column 19"},
      {"cursor twice", R"({"next_cursor":null,"next_cursor":"a"})",
       "duplicate field `next_cursor` at line 1 column 33"},
      {"items null", R"({"items":null})",
       "invalid type: null, expected a sequence at line 1 column 13"},
      {"items an object", R"({"items":{}})",
       "invalid type: map, expected a sequence at line 1 column 9"},
      {"a cursor that is a number", R"({"next_cursor":5})",
       "invalid type: integer `5`, expected a string at line 1 column 16"},
      {"a bad item fails the page", R"({"items":[)" + kStorage + R"(,{"id":"x","kind":"team"}]})",
       "missing field `title` at line 1 column 103"},
      {"array form with a third value", R"([[],null,1])",
       "trailing characters at line 1 column 10"},
      {"empty body", "", "EOF while parsing a value at line 1 column 0"},
      {"only whitespace", "  ", "EOF while parsing a value at line 1 column 2"},
      {"text after the page", R"({} {})", "trailing characters at line 1 column 4"},
      {"a string", R"("page")",
       "invalid type: string \"page\", expected struct Page at line 1 column 6"},
      {"unterminated", R"({"items":[)", "EOF while parsing a list at line 1 column 10"},
  };
  test::run_read_cases(cases);
}

TEST(PageRecords, NodePageReading) {
  using P = Page<Node>;
  std::vector<ReadCase<P>> cases = {
      {"nodes by the node reader",
       R"({"items":[{"id":"a","type":"folder","name":"A","etag":"1","can":{"read":true}}],"next_cursor":"n"})",
       "",
       [](const P& p) {
         ASSERT_EQ(p.items.size(), 1u);
         EXPECT_TRUE(p.items[0].is_folder());
         EXPECT_TRUE(p.items[0].can.read);
       }},
      {"a node error ends the page", R"({"items":[{"id":"a","type":"dir"}]})",
       "unknown variant `dir`, expected `file` or `folder` at line 1 column 32"},
  };
  test::run_read_cases(cases);
}

// A long page makes room for its nodes from the length of the first; a first
// node much shorter or longer than the others, or a long text after the
// list, still gives every node, in order, and keeps no more room than a
// list that grew one node at a time.
TEST(PageRecords, LongNodePagesWhateverTheFirstNode) {
  // The reader does not know the key "pad", so it lengthens the text of a node without changing
  // the Node read from it.
  auto node = [](int i, size_t pad) {
    return R"({"id":"n)" + std::to_string(i) + R"(","type":"file","name":"N","etag":"e",)" +
           R"("pad":")" + std::string(pad, 'x') + R"(","can":{}})";
  };
  struct Shape {
    const char* name;
    size_t first_pad, other_pad, tail_pad;
  };
  // Dividing the whole text by the first node's length goes badly wrong here: with no padding a
  // node is about 65 bytes, so "short first" would suggest over 1,200 nodes and the 400000-byte
  // cursor over 6,000, while there are 40. "long first" errs the other way and suggests one.
  const Shape shapes[] = {
      {"alike", 200, 200, 0},
      {"short first", 0, 2000, 0},
      {"long first", 20000, 0, 0},
      {"long text after the list", 0, 0, 400000},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const int count = 40;
    std::string text = R"({"items":[)";
    for (int i = 0; i < count; ++i) {
      if (i > 0) text += ",";
      text += node(i, i == 0 ? shape.first_pad : shape.other_pad);
    }
    text += R"(],"next_cursor":")" + std::string(shape.tail_pad, 'c') + R"("})";
    Page<Node> page;
    json::Error err;
    ASSERT_TRUE(json::from_text(text, page, err)) << err.describe();
    ASSERT_EQ(page.items.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) EXPECT_EQ(page.items[i].id, "n" + std::to_string(i));
    // For 40 nodes the limit is 80 places. A vector that doubles as it grows would end at 64.
    EXPECT_LE(page.items.capacity(), 2 * page.items.size());
    // The cursor is always written, even with no padding, so it is set and may be dereferenced.
    EXPECT_EQ(page.next_cursor->size(), shape.tail_pad);
  }
}

// The title precedes root_id in kStorage but follows it in the output, since written keys are
// sorted for this item type too.
TEST(PageRecords, GenericPageWriting) {
  Page<Storage> p;
  json::Error err;
  ASSERT_TRUE(json::from_text("{\"items\":[" + kStorage + "]}", p, err));
  EXPECT_EQ(
      json::dump(std::move(p).serialize()),
      R"({"items":[{"id":"s","kind":"personal","root_id":"r","title":"Мой диск"}],"next_cursor":null})");
}

}  // namespace
}  // namespace bm::api
