/*
 * Feeds JSON texts to the request reader and compares either the parsed command or the exact
 * wording and position of the fault. A small helper turns both outcomes into one string, so a
 * single table covers accepted and refused input. The remaining tests pin the nesting limit and
 * the reuse of one request object after a failed read.
 */
#include "commands/request.h"

#include <gtest/gtest.h>

#include <string>

#include "json/writer.h"

namespace {

// The request as "cmd <name> <args>" or the reader's description of the fault.
std::string read(std::string_view text) {
  // A fresh request for each text, so no case can see what an earlier one left behind.
  bm::Request req;
  bm::json::Error e;
  if (!bm::read_request(text, req, e)) return e.describe();
  return "cmd " + req.cmd + " " + bm::json::dump(req.args);
}

// A request text and the whole string that read() must give for it, either the command or the
// fault.
struct Case {
  std::string text;
  std::string want;
};

TEST(Request, Reading) {
  // Lines count from 1 and the column is the number of characters already read on that line. An
  // array is refused before its bracket is taken, so "[]" gives column 0, while null is read whole
  // and gives column 4. A repeated cmd is reported at the end of its second key, column 16 in the
  // first such row, before its value is looked at; that is why a value of 7 there still counts as
  // a duplicate.
  const Case cases[] = {
      {R"({"cmd":"status"})", "cmd status {}"},
      {" \r\n\t{\"cmd\":\"x\"} \n\t\r ", "cmd x {}"},
      {R"({"a":1,"cmd":"x"})", "cmd x {\"a\":1}"},
      {R"({"c\u006dd":"x","Cmd":1})", "cmd x {\"Cmd\":1}"},
      // Arguments keep their JSON kinds; keys come out sorted.
      {R"({"cmd":"x","z":[1,-2,2.5,{"b":null}],"u":18446744073709551615,"t":true,"s":"\u00e9","instance":"i"})",
       "cmd x "
       "{\"instance\":\"i\",\"s\":\"\xc3\xa9\",\"t\":true,\"u\":18446744073709551615,\"z\":[1,-2,2."
       "5,{\"b\":null}]}"},
      // A repeated argument keeps its later value, also inside nested objects.
      {R"({"cmd":"x","name":"a","name":"b"})", "cmd x {\"name\":\"b\"}"},
      {R"({"cmd":"x","o":{"k":1,"k":2}})", "cmd x {\"o\":{\"k\":2}}"},
      // Faults of the object as a whole.
      {"{}", "missing field `cmd` at line 1 column 2"},
      {R"({"a":1})", "missing field `cmd` at line 1 column 7"},
      {"{\n  \"a\": 1\n}\n", "missing field `cmd` at line 3 column 1"},
      {"[]", "invalid type: sequence, expected struct Request at line 1 column 0"},
      {"  [{\"cmd\":\"x\"}]", "invalid type: sequence, expected struct Request at line 1 column 2"},
      {"null", "invalid type: null, expected struct Request at line 1 column 4"},
      {"\"x\"", "invalid type: string \"x\", expected struct Request at line 1 column 3"},
      {"5", "invalid type: integer `5`, expected struct Request at line 1 column 1"},
      {"-1.5", "invalid type: floating point `-1.5`, expected struct Request at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected struct Request at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {" \n ", "EOF while parsing a value at line 2 column 1"},
      {"x", "expected value at line 1 column 1"},
      // The command name.
      {R"({"cmd":7})", "invalid type: integer `7`, expected a string at line 1 column 8"},
      {R"({"cmd":null})", "invalid type: null, expected a string at line 1 column 11"},
      {R"({"cmd":{"a":1}})", "invalid type: map, expected a string at line 1 column 7"},
      {R"({"cmd":"a","cmd":"b"})", "duplicate field `cmd` at line 1 column 16"},
      {R"({"cmd":"a" , "cmd" : 7})", "duplicate field `cmd` at line 1 column 19"},
      // After the object.
      {R"({"cmd":"x"} x)", "trailing characters at line 1 column 13"},
      {R"({"cmd":"x"}{})", "trailing characters at line 1 column 12"},
      {"{\"cmd\":\"x\"}\n\n,", "trailing characters at line 3 column 1"},
      // Syntax faults inside.
      {R"({"cmd":"x")", "EOF while parsing an object at line 1 column 10"},
      {R"({"cmd":"x",})", "trailing comma at line 1 column 12"},
      {R"({"cmd":"x","a":})", "expected value at line 1 column 16"},
      {R"({"cmd":"x","a":1e400})", "number out of range at line 1 column 20"},
      {R"({"cmd":"x","a":"\ud800"})", "unexpected end of hex escape at line 1 column 23"},
      {R"({"cmd" "x"})", "expected `:` at line 1 column 8"},
      {R"({cmd:"x"})", "key must be a string at line 1 column 2"},
      {"{\"cmd\":\"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 10"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.text), c.want) << c.text;
}

// The request object is itself one level, so 126 arrays inside it make 127 levels and pass, while
// one more makes 128 and is refused.
TEST(Request, NestingLimit) {
  std::string ok = "{\"cmd\":\"x\",\"a\":" + std::string(126, '[') + std::string(126, ']') + "}";
  EXPECT_EQ(read(ok).substr(0, 6), "cmd x ");
  std::string deep = "{\"cmd\":\"x\",\"a\":" + std::string(127, '[') + std::string(127, ']') + "}";
  // The text before the brackets has 15 characters, and the 127th bracket is the one refused: 15 +
  // 127 = 142.
  EXPECT_EQ(read(deep), "recursion limit exceeded at line 1 column 142");
}

// One request object is used for all three reads, as a caller might do.
TEST(Request, AFailedReadLeavesNoPartOfTheRequest) {
  bm::Request req;
  req.cmd = "old";
  bm::json::Error e;
  // The text breaks off after a command name and one whole argument were seen, so a reader that
  // stored them as it went would have something to leave behind.
  ASSERT_FALSE(bm::read_request(R"({"cmd":"new","a":1,"b":)", req, e));
  ASSERT_TRUE(bm::read_request(R"({"cmd":"n"})", req, e));
  EXPECT_EQ(req.cmd, "n");
  // Without arguments args is an empty object and not null, so handlers can look up keys in it.
  // Its emptiness also shows that "a" from the failed read is gone.
  EXPECT_TRUE(req.args.is_object());
  EXPECT_TRUE(req.args.empty());
  // The doubled backslash makes this a JSON escape, not a raw NUL in the text. The expected value
  // needs its length given, since a plain literal would end at the NUL.
  ASSERT_TRUE(bm::read_request(std::string("{\"cmd\":\"a\\u0000b\"}"), req, e));
  EXPECT_EQ(req.cmd, std::string("a\0b", 3));
}

}  // namespace
