// The node maps of a listing written page by page: the reply text is the one
// the generic values of all the pages' nodes give, whatever the pages' sizes,
// and the C text of the reply is its serialized text.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "api/node.h"
#include "api/page.h"
#include "commands/cmd_common.h"
#include "commands/reply_text.h"
#include "frame/call_reply.h"
#include "json/codec.h"

namespace bm {
namespace {

// Nodes of uncommon shapes: keys out of the usual order and repeated across
// records in other orders, unknown keys, escapes and non-ASCII text, pass-
// through values, labels, a leap second and fractions of every length.
const char* kOddPage = R"({"next_cursor":null,"items":[
  {"id":"n1","type":"file","name":"a.txt","etag":"e1","can":{}},
  {"can":{"share":true,"read":true},"etag":"\"e2\"","name":"Отчёт \"итог\"\n.pdf",
   "type":"file","id":"n2","size":18446744073709551615,"extra":{"x":[1,2]},
   "modified_at":"2016-12-31T23:59:60.250Z","created_at":"2024-05-01 09:00:00.000001",
   "labels":[{"id":"l1","title":"Важно","color":null},{}],"favorite":false,
   "tags":[{"b":1,"a":"\u00e9"}],"team":null,"shortcut":{"target_id":"t","z":1.5,"a":null}},
  {"id":"n3","type":"folder","name":"\u0001\t\u007f\\","etag":"e3","parent_id":null,
   "children_count":0,"path":"/x/y","owner_name":"Имя","grif":"секретно",
   "modified_at":"2024-03-01T10:00:00.000000001+03:00","recipients":[],"public_links":[{}],
   "created_by":{"id":"u"},"modified_by":null,"comments_count":2,"views_count":3,
   "can":{"create_shortcut":true,"offline":true,"delete":true}},
  {"type":"file","id":"n4","etag":"e4","name":"b","web_url":"https://h/n4","sha256":"ab",
   "crc32":"01","mime":"text/plain","owner":"u1","locked_by":"u2","version_id":"v",
   "storage_id":"s","versions_count":1,"can":{"write":true}}
]})";

std::vector<api::Node> odd_nodes() {
  api::Page<api::Node> page;
  json::Error error;
  EXPECT_TRUE(json::from_text(kOddPage, page, error)) << error.describe();
  return page.items;
}

std::string own(char* c) {
  std::string out = c == nullptr ? "<null>" : c;
  std::free(c);
  return out;
}

std::string c_text(const CallReply& reply) { return own(reply_to_c_string(reply)); }

// The C text of a reply handed over whole, as bm_call hands its reply: the
// result's block becomes the reply.
std::string moved_c_text(CallReply reply) { return own(reply_to_c_string(std::move(reply))); }

TEST(NodeMapsText, PagesWriteTheTextOfTheGenericValues) {
  const std::vector<api::Node> nodes = odd_nodes();
  ASSERT_EQ(nodes.size(), 4u);
  // Page sizes, empty pages among them. The room given is far too small, so
  // the text outgrows it.
  const std::vector<std::vector<size_t>> splits = {{}, {0}, {4}, {1, 0, 3}, {1, 1, 1, 1}, {2}};
  for (const auto& split : splits) {
    SCOPED_TRACE(::testing::PrintToString(split));
    cmd::NodeMapsText text;
    size_t at = 0;
    for (size_t n : split) {
      std::vector<api::Node> page(nodes.begin() + at, nodes.begin() + at + n);
      text.add(page, 1);
      at += n;
    }
    const std::vector<api::Node> listed(nodes.begin(), nodes.begin() + at);
    const std::string want = CallReply::success(cmd::node_maps(listed)).serialize();
    CallReply reply = CallReply::success(std::move(text).take());
    EXPECT_EQ(reply.serialize(), want);
    EXPECT_EQ(c_text(reply), want);
    EXPECT_EQ(moved_c_text(std::move(reply)), want);
  }
}

TEST(NodeMapsText, NoPagesIsTheEmptyList) {
  cmd::NodeMapsText text;
  EXPECT_EQ(moved_c_text(CallReply::success(std::move(text).take())), R"({"ok":true,"result":[]})");
}

TEST(NodeMapsText, ABlockIsTakenOnceAndSharedRepliesCopyIt) {
  cmd::NodeMapsText text;
  text.add(odd_nodes(), 0);
  nlohmann::json result = std::move(text).take();
  CallReply reply = CallReply::success(result);
  // The result no longer carries the block: it went to the first reply.
  EXPECT_EQ(cmd::take_reply_block(result), nullptr);
  const std::string want = reply.serialize();
  CallReply shared = reply;
  EXPECT_EQ(moved_c_text(std::move(reply)), want);
  EXPECT_EQ(shared.serialize(), want);
  EXPECT_EQ(moved_c_text(std::move(shared)), want);
}

TEST(ReplyBlock, TakesAnyHeadAndTailAndDropsNuls) {
  struct Row {
    std::vector<std::string> texts;
    std::string head;
    std::string tail;
    std::string want;
  };
  const Row rows[] = {
      {{"[1,", "2]"},
       std::string(cmd::ReplyBlock::kSuccessHead),
       "}",
       R"({"ok":true,"result":[1,2]})"},
      {{"[1]"},
       "{\"ok\":false,\"result\":",
       ",\"code\":\"c\"}",
       R"({"ok":false,"result":[1],"code":"c"})"},
      {{"[", std::string("\0\"a\0\"", 5), "]"}, "{", std::string("}\0", 2), R"({["a"]})"},
      {{}, "", "", ""},
      {{"", "[]"}, std::string("{\0", 2), "", "{[]"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.want);
    cmd::ReplyBlock block;
    for (const auto& t : r.texts) block.append(t);
    EXPECT_TRUE(block.writable());
    EXPECT_EQ(own(std::move(block).release(r.head, r.tail)), r.want);
  }
}

TEST(ReplyBlock, ATextThatIsNotUtf8MakesTheReplyOkFalse) {
  cmd::ReplyBlock block;
  block.append("[1,");
  block.append("\"\xff\"");
  block.append("]");
  EXPECT_FALSE(block.writable());
  CallReply reply = CallReply::success(cmd::reply_block(std::move(block)));
  EXPECT_EQ(reply.serialize(), R"({"ok":false})");
  EXPECT_EQ(moved_c_text(std::move(reply)), R"({"ok":false})");
}

TEST(NodeMapsText, WrittenNodesReadBackTheSame) {
  const std::vector<api::Node> nodes = odd_nodes();
  cmd::NodeMapsText text;
  text.add(nodes, 0);
  auto reply = nlohmann::json::parse(c_text(CallReply::success(std::move(text).take())));
  std::vector<api::Node> back;
  json::Error error;
  ASSERT_TRUE(json::from_text(reply["result"].dump(), back, error)) << error.describe();
  EXPECT_EQ(back, nodes);
}

// A node's text that is not UTF-8 makes the whole reply refused, as the
// generic value would be; NUL bytes are escaped like any control byte.
TEST(NodeMapsText, NodesThatAreNotUtf8AreRefusedWhole) {
  std::vector<api::Node> nodes = odd_nodes();
  nodes[0].name = std::string("a\0b", 3);
  {
    cmd::NodeMapsText text;
    text.add(nodes, 0);
    const std::string want = CallReply::success(cmd::node_maps(nodes)).serialize();
    EXPECT_EQ(moved_c_text(CallReply::success(std::move(text).take())), want);
  }
  for (size_t at : {size_t{0}, size_t{3}}) {
    std::vector<api::Node> bad = nodes;
    bad[at].owner_name = "\xd0";
    cmd::NodeMapsText text;
    text.add(std::vector<api::Node>(bad.begin(), bad.begin() + 2), 0);
    text.add(std::vector<api::Node>(bad.begin() + 2, bad.end()), 0);
    EXPECT_EQ(moved_c_text(CallReply::success(std::move(text).take())), R"({"ok":false})");
  }
}

TEST(NodeMapsText, PiecesThatAreNotUtf8AreRefusedWhole) {
  std::vector<std::string> pieces = {"[1,", "\"\xff\"", "]"};
  CallReply reply = CallReply::success(cmd::reply_pieces(std::move(pieces)));
  EXPECT_EQ(reply.serialize(), R"({"ok":false})");
  EXPECT_EQ(c_text(reply), R"({"ok":false})");
}

}  // namespace
}  // namespace bm
