/*
 * Checks the JSON envelope that carries a command's outcome to the caller. Replies are built
 * through success, failure or by setting fields, then serialized and compared as exact text, so
 * key order and left-out keys count too. Further tests cover results that are already written
 * JSON, text that is not UTF-8, and the last step into a C string that the receiver frees.
 */
#include "frame/call_reply.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "commands/reply_text.h"

namespace bm {
namespace {

// The owner frees the buffer after the return value has been copied out of it; a null pointer
// becomes a visible text, so a comparison fails instead of crashing.
std::string take(char* c) {
  std::unique_ptr<char, decltype(&std::free)> owned(c, &std::free);
  return c == nullptr ? std::string("<null>") : std::string(c);
}

TEST(CallReply, EnvelopeShapes) {
  struct Row {
    const char* name;
    CallReply reply;
    const char* text;
  };
  CallReply full;
  full.ok = false;
  full.error = "Ошибка";
  full.code = "c";
  // This is the largest 64-bit unsigned value, 2^64 - 1. It must come out digit for digit, which a
  // detour through a double would not give.
  full.retry_after_s = 18446744073709551615ull;
  CallReply code_only;
  code_only.code = "network";
  // Nothing is set here or in code_only's ok, so both rows also fix that a new reply starts as a
  // failure.
  CallReply bare;
  const Row rows[] = {
      {"null result", CallReply::success(nullptr), R"({"ok":true,"result":null})"},
      {"string result", CallReply::success("x"), R"({"ok":true,"result":"x"})"},
      {"array result", CallReply::success(nlohmann::json::array({3, "b", nullptr})),
       R"({"ok":true,"result":[3,"b",null]})"},
      {"failure", CallReply::failure("нет"), R"({"ok":false,"error":"нет"})"},
      {"all keys", full,
       R"({"ok":false,"error":"Ошибка","code":"c","retry_after_s":18446744073709551615})"},
      {"code without error", code_only, R"({"ok":false,"code":"network"})"},
      {"nothing set", bare, R"({"ok":false})"},
      {"control characters escaped", CallReply::failure(std::string("a\x01\tb", 4)),
       R"({"ok":false,"error":"a\u0001\tb"})"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.reply.serialize(), r.text);
  }
}

// Order is by byte value at each level: "B" is 0x42 and so precedes "a", 0x61. The nested object
// is sorted in the same way, y before z.
TEST(CallReply, ResultObjectKeysComeOutSortedWhateverTheInsertionOrder) {
  nlohmann::json obj = nlohmann::json::object();
  obj["b"] = 1;
  obj["a"] = nlohmann::json::object();
  obj["a"]["z"] = true;
  obj["a"]["y"] = false;
  obj["B"] = "upper sorts first";
  obj["ä"] = 2;  // bytes C3 A4, after every ASCII key
  EXPECT_EQ(
      CallReply::success(obj).serialize(),
      R"({"ok":true,"result":{"B":"upper sorts first","a":{"y":false,"z":true},"b":1,"ä":2}})");

  auto parsed = nlohmann::json::parse(R"({"started":true,"already":false})");
  EXPECT_EQ(CallReply::success(parsed).serialize(),
            R"({"ok":true,"result":{"already":false,"started":true}})");
}

// The byte FF cannot occur in UTF-8. Wherever it sits, the whole reply shrinks to the bare
// failure, even when the reply was a success; no half-written text or exception gets out.
TEST(CallReply, UnwritableReplyIsExactlyOkFalse) {
  const std::string bad = "\xff\xfe not utf-8";
  CallReply in_error = CallReply::failure(bad);
  CallReply in_code = CallReply::failure("fine");
  in_code.code = bad;
  CallReply in_result = CallReply::success(nlohmann::json{{"name", bad}});
  CallReply in_result_ok = CallReply::success(nlohmann::json::array({bad}));
  for (const CallReply* r : {&in_error, &in_code, &in_result, &in_result_ok}) {
    EXPECT_EQ(r->serialize(), R"({"ok":false})");
  }
  EXPECT_EQ(take(error_reply(bad)), R"({"ok":false})");
}

// The text has "b" before "a" and keeps that order, while a parsed object would come out sorted.
// This shows that the written text is inserted without being parsed and dumped again.
TEST(CallReply, WrittenResultTextGoesInAsItIs) {
  EXPECT_EQ(CallReply::success(cmd::reply_text(R"([{"b":1,"a":"ж"}])")).serialize(),
            R"({"ok":true,"result":[{"b":1,"a":"ж"}]})");
  EXPECT_EQ(CallReply::success(cmd::reply_text("[]")).serialize(), R"({"ok":true,"result":[]})");
  // Refused whole, as a generic value with that text would be.
  EXPECT_EQ(CallReply::success(cmd::reply_text("[\"\xff\"]")).serialize(), R"({"ok":false})");
  // Other binary values are not written texts.
  EXPECT_FALSE(cmd::reply_text_of(nlohmann::json::binary({'[', ']'})));
  EXPECT_FALSE(cmd::reply_text_of(nlohmann::json::binary({'[', ']'}, 3)));
}

TEST(CallReply, RussianTextStaysUtf8) {
  EXPECT_EQ(take(error_reply("ядро не запущено: сначала bm_start")),
            "{\"ok\":false,\"error\":\"\xd1\x8f\xd0\xb4\xd1\x80\xd0\xbe не запущено: сначала "
            "bm_start\"}");
}

TEST(CallReply, ReplyToCStringDropsNuls) {
  struct Row {
    std::string in;
    std::string out;
  };
  // The lengths are given because a literal with NULs inside would otherwise end at the first one.
  // The second row has 14 bytes, three of them NUL, and leaves the 11 of the first row.
  const Row rows[] = {
      {std::string("{\"ok\":true}", 11), "{\"ok\":true}"},
      {std::string("\0{\"ok\"\0:true}\0", 14), "{\"ok\":true}"},
      {std::string("\0\0", 2), ""},
      {"", ""},
  };
  for (const Row& r : rows) {
    char* c = reply_to_c_string(r.in);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::string(c), r.out);
    std::free(c);
  }
}

}  // namespace
}  // namespace bm
