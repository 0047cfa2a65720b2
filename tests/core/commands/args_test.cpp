/*
 * Checks the helpers that read command arguments out of a JSON object, mostly with tables of JSON
 * text and expected value. The readers do not convert between JSON types: a wrong type usually
 * reads the same as a missing key, as an empty optional, or as 0 or an empty list from the readers
 * that return plain values. The require helpers turn an absent value into a message error, and
 * reply_of turns that error into the reply text the caller sees. The offer id reader is the
 * exception, since it also accepts a number written as text.
 */
#include "commands/args.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "frame/call_reply.h"

namespace bm::args {
namespace {

using nlohmann::json;

// json::parse throws on malformed text, so a typing slip in a row fails the test and does not pass
// for a missing key.
json obj(const char* text) { return json::parse(text); }

// The key must match exactly, in case and blanks, and the value comes back untrimmed. An empty
// text is a value; null is not.
TEST(Args, ArgStr) {
  struct Row {
    const char* args;
    std::optional<std::string> want;
  };
  const Row rows[] = {
      {R"({"k":"v"})", "v"},           {R"({"k":""})", ""},
      {R"({"k":"  sp  "})", "  sp  "}, {R"({})", std::nullopt},
      {R"({"k":null})", std::nullopt}, {R"({"k":7})", std::nullopt},
      {R"({"k":true})", std::nullopt}, {R"({"k":["v"]})", std::nullopt},
      {R"({"K":"v"})", std::nullopt},  {R"({"k ":"v"})", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args);
    EXPECT_EQ(arg_str(obj(r.args), "k"), r.want);
  }
  // Arguments that are no object at all must read as a missing key and not throw.
  EXPECT_EQ(arg_str(json::array(), "k"), std::nullopt);
}

// Stricter than arg_str, since an empty text fails too. Nothing is trimmed, though, so two blanks
// pass.
TEST(Args, RequireStr) {
  struct Row {
    const char* args;
    std::optional<std::string> want;  // absent: fails with "нужен path"
  };
  const Row rows[] = {
      {R"({"path":"/a"})", "/a"},         {R"({"path":"  "})", "  "},
      {R"({"path":""})", std::nullopt},   {R"({})", std::nullopt},
      {R"({"path":null})", std::nullopt}, {R"({"path":5})", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args);
    auto got = require_str(obj(r.args), "path");
    if (r.want) {
      ASSERT_TRUE(got.ok());
      EXPECT_EQ(*got, *r.want);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().kind(), CoreError::Kind::Message);
      // Pins the error as the caller sees it, with the name of the missing key in the text.
      EXPECT_EQ(reply_of(got.error()).serialize(), R"({"ok":false,"error":"нужен path"})");
    }
  }
}

// Only JSON true and false count; 1, 0 and "true" read as absent. The optional keeps an explicit
// false apart from no answer.
TEST(Args, ArgBool) {
  struct Row {
    const char* args;
    std::optional<bool> want;
  };
  const Row rows[] = {
      {R"({"b":true})", true},      {R"({"b":false})", false},    {R"({"b":"true"})", std::nullopt},
      {R"({"b":1})", std::nullopt}, {R"({"b":0})", std::nullopt}, {R"({"b":null})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args);
    EXPECT_EQ(arg_bool(obj(r.args), "b"), r.want);
  }
}

// Two readings of one key. arg_u64 folds everything unusable into 0, so -5 and a real 0 look
// alike; arg_count answers 0 for the zero and nothing for -5. The fraction form matters: 2.0 is
// parsed as a floating number and refused although its value is whole.
TEST(Args, ArgU64AndArgCount) {
  struct Row {
    const char* args;
    uint64_t u64;
    std::optional<uint64_t> count;
  };
  const Row rows[] = {
      {R"({"n":0})", 0, 0},
      {R"({"n":42})", 42, 42},
      {R"({"n":18446744073709551615})", 18446744073709551615ull, 18446744073709551615ull},
      {R"({"n":-5})", 0, std::nullopt},
      {R"({"n":1.5})", 0, std::nullopt},
      {R"({"n":2.0})", 0, std::nullopt},
      {R"({"n":"100"})", 0, std::nullopt},
      {R"({"n":null})", 0, std::nullopt},
      {R"({"n":true})", 0, std::nullopt},
      {R"({})", 0, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args);
    EXPECT_EQ(arg_u64(obj(r.args), "n"), r.u64);
    EXPECT_EQ(arg_count(obj(r.args), "n"), r.count);
  }
}

// Elements that are not text are skipped one by one and empty texts kept, so five elements give
// "a", "" and "b". The two differ when the value is no array: arg_str_list answers an empty list,
// json_string_list nothing, which lets its caller tell "l":[] from no list.
TEST(Args, ArgStrListAndJsonStringList) {
  using L = std::vector<std::string>;
  struct Row {
    const char* args;
    L list;
    std::optional<L> json_list;
  };
  const Row rows[] = {
      {R"({"l":["a",1,null,"","b"]})", {"a", "", "b"}, L{"a", "", "b"}},
      {R"({"l":"a"})", {}, std::nullopt},
      {R"({"l":[]})", {}, L{}},
      {R"({"l":[1,{"x":"y"},["z"]]})", {}, L{}},
      {R"({"l":{"0":"a"}})", {}, std::nullopt},
      {R"({"l":null})", {}, std::nullopt},
      {R"({})", {}, std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args);
    json a = obj(r.args);
    EXPECT_EQ(arg_str_list(a, "l"), r.list);
    // json_string_list takes the value that find returns, so the last row also covers what find
    // gives for a missing key.
    EXPECT_EQ(json_string_list(find(a, "l")), r.json_list);
  }
}

// Numbers pass through unchanged, even -3 and 1.5, and so does null, which thus differs from a
// missing key. Text is trimmed, Unicode blanks included, and must then be ASCII digits with at
// most one plus: " +42 " gives 42. 18446744073709551615 is the largest 64-bit value; one more is
// refused, not wrapped.
TEST(Args, ArgOfferId) {
  struct Row {
    const char* args;
    std::optional<json> want;
  };
  const Row rows[] = {
      {R"({"offer_id":42})", json(42)},
      {R"({"offer_id":" +42 "})", json(42u)},
      {R"({"offer_id":"\t\n7\u00a0"})", json(7u)},
      {R"({"offer_id":"\u2003 9\u3000"})", json(9u)},
      {R"({"offer_id":"007"})", json(7u)},
      {R"({"offer_id":"18446744073709551615"})", json(18446744073709551615ull)},
      {R"({"offer_id":"18446744073709551616"})", std::nullopt},
      {R"({"offer_id":"99999999999999999999"})", std::nullopt},
      {R"({"offer_id":"-1"})", std::nullopt},
      {R"({"offer_id":"+"})", std::nullopt},
      {R"({"offer_id":"-"})", std::nullopt},
      {R"({"offer_id":"++4"})", std::nullopt},
      {R"({"offer_id":"4 2"})", std::nullopt},
      {R"({"offer_id":"4a"})", std::nullopt},
      {R"({"offer_id":"٤"})", std::nullopt},
      {R"({"offer_id":""})", std::nullopt},
      {R"({"offer_id":"   "})", std::nullopt},
      {R"({"offer_id":-3})", json(-3)},
      {R"({"offer_id":1.5})", json(1.5)},
      {R"({"offer_id":null})", json(nullptr)},
      {R"({"offer_id":true})", std::nullopt},
      {R"({"offer_id":[1]})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args);
    auto got = arg_offer_id(obj(r.args));
    ASSERT_EQ(got.has_value(), r.want.has_value());
    if (got) {
      // Compared as text because nlohmann's equality ignores the number type: 7 and 7.0 are equal
      // as values but dump differently.
      EXPECT_EQ(got->dump(), r.want->dump());
    }
  }
  // An ill-formed UTF-8 text is refused, not trimmed past.
  json bad = json::object();
  // Set directly, since json::parse would reject these bytes. They begin a three-byte character
  // that the blank cuts short.
  bad["offer_id"] = std::string("\xe2\x80 5");
  EXPECT_EQ(arg_offer_id(bad), std::nullopt);
}

// Presence alone decides: null and "" are copied, unlisted keys dropped, types not checked. The
// result comes out in sorted key order, not in the order of the key list.
TEST(Args, CopyBodyKeys) {
  struct Row {
    const char* args;
    const char* want;
  };
  const Row rows[] = {
      {R"({"message":null})", R"({"message":null})"},
      {R"({"other":1})", R"({})"},
      {R"({})", R"({})"},
      {R"({"to":["a@b"],"message":"hi","mode":{"x":1},"extra":2})",
       R"({"message":"hi","mode":{"x":1},"to":["a@b"]})"},
      {R"({"to":""})", R"({"to":""})"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.args);
    json a = obj(r.args);
    // Kept to show that the values are copied out and not moved from the arguments.
    json before = a;
    EXPECT_EQ(copy_body_keys(a, {"to", "message", "mode"}).dump(), r.want);
    EXPECT_EQ(a, before);
  }
}

// Works on an optional that was already read, so only absence fails. An empty server passes here,
// where require_str would refuse it.
TEST(Args, RequireArgPassesPresentValuesOnly) {
  auto empty = require_arg(arg_str(obj(R"({"server":""})"), "server"), "нужен server");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, "");
  struct Row {
    const char* args;
    const char* key;
    const char* text;
  };
  // The text is passed whole because the Russian wording changes with the key: нужен, нужно,
  // нужна.
  const Row rows[] = {
      {R"({})", "server", "нужен server"},
      {R"({"name":3})", "name", "нужно name"},
      {R"({"role":null})", "role", "нужна role"},
      {R"({"id":true})", "id", "нет id"},
  };
  for (const Row& r : rows) {
    auto got = require_arg(arg_str(obj(r.args), r.key), r.text);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().kind(), CoreError::Kind::Message);
    EXPECT_EQ(reply_of(got.error()).serialize(),
              std::string(R"({"ok":false,"error":")") + r.text + "\"}");
  }
  auto flag = require_arg(arg_bool(obj(R"({"approve":"yes"})"), "approve"), "нужен approve");
  ASSERT_FALSE(flag.ok());
  EXPECT_EQ(flag.error().display(), "нужен approve");
  // A false flag is a present value; testing it for truth instead of presence would refuse it.
  auto ok_flag = require_arg(arg_bool(obj(R"({"enabled":false})"), "enabled"), "нужен enabled");
  ASSERT_TRUE(ok_flag.ok());
  EXPECT_FALSE(*ok_flag);
}

}  // namespace
}  // namespace bm::args
