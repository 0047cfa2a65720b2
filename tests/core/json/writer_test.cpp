/*
 * Checks the JSON writer against fixed texts and, where python3 can be run, against Python's own
 * json module. A writer is driven in document order, with a key before each value inside an
 * object, and it adds commas, line breaks and indentation itself. Some tests make these calls
 * directly and others hand over a whole generic value, whose keys come out sorted. The test of the
 * clean flag also uses one writer repeatedly, since clearing or taking the text must reset that
 * flag.
 */
#include "json/writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

#include "core/support/child_process.h"
#include "json/reader.h"

namespace {

using nlohmann::json;

TEST(Writer, CompactAndPrettyGoldenTexts) {
  // Both writers get the same calls, so the two wanted texts differ in layout alone.
  auto build = [](bm::json::Writer& w) {
    w.begin_object();
    w.key("name");
    w.string("a\"b");
    w.key("list");
    w.begin_array();
    w.u64(1);
    w.i64(-2);
    w.f64(2.5);
    w.boolean(true);
    w.null();
    // Empty containers are included because the pretty form must keep them as {} and [] on one
    // line, with no break inside.
    w.begin_object();
    w.end_object();
    w.begin_array();
    w.end_array();
    w.end_array();
    w.key("raw");
    // Raw text is copied as given, so it stays {"x":1} without inner spaces even in the pretty
    // form; the comma after it still comes from the writer.
    w.raw("{\"x\":1}");
    w.key("empty");
    w.begin_object();
    w.end_object();
    w.end_object();
  };
  bm::json::Writer compact;
  build(compact);
  EXPECT_EQ(compact.str(),
            R"({"name":"a\"b","list":[1,-2,2.5,true,null,{},[]],"raw":{"x":1},"empty":{}})");
  bm::json::Writer pretty(true);
  build(pretty);
  EXPECT_EQ(pretty.str(),
            "{\n"
            "  \"name\": \"a\\\"b\",\n"
            "  \"list\": [\n"
            "    1,\n"
            "    -2,\n"
            "    2.5,\n"
            "    true,\n"
            "    null,\n"
            "    {},\n"
            "    []\n"
            "  ],\n"
            "  \"raw\": {\"x\":1},\n"
            "  \"empty\": {}\n"
            "}");
}

TEST(Writer, Escapes) {
  std::string out;
  bm::json::write_escaped(out, std::string("\"\\/\b\f\n\r\t\x01\x1f\x7f\0\xd0\xb6", 14));
  EXPECT_EQ(out, "\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\\u0000\xd0\xb6\"");
  // Bytes that are not UTF-8 pass through as they are.
  out.clear();
  bm::json::write_escaped(out, "\xff");
  EXPECT_EQ(out, "\"\xff\"");
}

TEST(Writer, Floats) {
  // Numbers take the fewest digits that read back to the same double. Whole values keep ".0" so
  // that they remain floats, and minus zero keeps its sign. Plain notation covers 0.0001 and 1e15,
  // while 0.00001 and 1e16 switch to an exponent with a sign and at least two digits.
  const std::pair<double, const char*> cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {7.0, "7.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {100000.0, "100000.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e+16"},
      {1.5e16, "1.5e+16"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1.5e-7, "1.5e-07"},
      {1e300, "1e+300"},
      {5e-324, "5e-324"},
      {123456.789, "123456.789"},
      {1.0 / 3.0, "0.3333333333333333"},
  };
  for (const auto& [v, want] : cases) {
    bm::json::Writer w;
    w.f64(v);
    EXPECT_EQ(w.str(), want);
  }
  bm::json::Writer w;
  w.begin_array();
  // JSON has no form for infinity or NaN. Writing null for each keeps the array valid and its
  // length unchanged.
  w.f64(std::numeric_limits<double>::infinity());
  w.f64(std::nan(""));
  w.end_array();
  EXPECT_EQ(w.str(), "[null,null]");
}

TEST(Writer, GenericValuesSortKeys) {
  // Keys are added out of order and must come out by byte value: "B" is 0x42, "a" 0x61, "z" 0x7a,
  // and the Cyrillic letter starts with 0xd0. The nested object is sorted as well.
  json v = json::object();
  v["z"] = 1;
  v["a"] = json::array({json::object({{"y", 2}, {"b", 3}})});
  v["\xd0\xb0"] = nullptr;
  v["B"] = 1.0;
  EXPECT_EQ(bm::json::dump(v), "{\"B\":1.0,\"a\":[{\"b\":3,\"y\":2}],\"z\":1,\"\xd0\xb0\":null}");
}

// The writer tells whether its text is UTF-8 without NUL bytes: its own
// escapes keep it so, a text that is not UTF-8 or raw text does not, until
// the text is taken or cleared.
TEST(Writer, TellsWhetherItsTextIsClean) {
  struct Row {
    const char* what;
    // A plain function pointer is enough because none of the lambdas below captures anything.
    void (*write)(bm::json::Writer&);
    bool clean;
  };
  const Row rows[] = {
      {"strings with escapes and NULs",
       [](bm::json::Writer& w) {
         w.begin_array();
         w.string(std::string("a\0\n\"\xd0\xb6", 6));
         w.string("\xf0\x9f\x98\x80");
         w.end_array();
       },
       true},
      {"a key and a generic value",
       [](bm::json::Writer& w) {
         w.begin_object();
         w.key("\xd0\xb6");
         w.value(json::object({{"k", std::string("\0\xd0\xb6", 3)}}));
         w.end_object();
       },
       true},
      {"a string that is not UTF-8", [](bm::json::Writer& w) { w.string("a\xff"); }, false},
      {"a lone surrogate", [](bm::json::Writer& w) { w.string("\xed\xa0\x80"); }, false},
      {"a key that is not UTF-8",
       [](bm::json::Writer& w) {
         w.begin_object();
         w.key("\xc0\xaf");
         w.null();
         w.end_object();
       },
       false},
      {"a generic value that is not UTF-8", [](bm::json::Writer& w) { w.value(json("\xff")); },
       false},
      {"raw text", [](bm::json::Writer& w) { w.raw("1"); }, false},
      {"empty raw text", [](bm::json::Writer& w) { w.raw(""); }, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Every row runs on a default writer and on one built for sorted keys, as the flag must not
    // depend on that choice.
    for (bool sorted : {false, true}) {
      bm::json::Writer w =
          sorted ? bm::json::Writer(bm::json::Writer::SortedKeys{}) : bm::json::Writer();
      r.write(w);
      EXPECT_EQ(w.text_clean(), r.clean);
      w.clear_text();
      EXPECT_TRUE(w.text_clean());
      // The second write gives take_text() something to reset; without it the flag would still be
      // true from clear_text().
      r.write(w);
      (void)w.take_text();
      EXPECT_TRUE(w.text_clean());
    }
  }
}

// Python's own json module, fed the same JSON text, as an independent check of
// the pretty writer.
std::string python_pretty(const std::string& text, bool sort_keys) {
  // mkstemp() replaces the X's in place, so this must be a writable array and not a pointer to a
  // literal.
  char path[] = "/tmp/bm_writer_test_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return "mkstemp failed";
  close(fd);
  // The stream is a temporary, closed at the end of this statement, so the whole text is in the
  // file before Python opens it. Going through a file also keeps the JSON's quotes and backslashes
  // out of the shell command.
  std::ofstream(path, std::ios::binary) << text;
  std::string cmd =
      std::string(
          "python3 -c \"import json,sys; t=open(sys.argv[1],encoding='utf-8').read(); "
          "sys.stdout.buffer.write(json.dumps(json.loads(t), indent=2, "
          "ensure_ascii=False, sort_keys=") +
      (sort_keys ? "True" : "False") + ").encode('utf-8'))\" " + path;
  auto run = bm::test::command_output(cmd);
  // A failed run comes back as text too, so the caller's comparison fails and prints the reason.
  std::string out = run.status == 0 ? run.out : "python failed: " + run.out;
  std::remove(path);
  return out;
}

TEST(Writer, PrettyMatchesPython) {
  if (std::system("python3 -c pass") != 0) GTEST_SKIP() << "no python3";
  // The numbers include values at the edges of their types: the largest unsigned and the smallest
  // signed 64-bit integer, the largest and smallest positive doubles, and 9007199254740993.0,
  // which is 2^53 + 1 and must round to 9007199254740992.0 on both sides.
  const char* fixtures[] = {
      R"({"b":[],"a":{},"c":[[],{}],"d":[{"e":[1,[2,{}]]}],"f":[[[]]]})",
      "{\"\xd0\xb8\xd0\xbc\xd1\x8f\":\"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82, "
      "\xd0\xbc\xd0\xb8\xd1\x80\","
      "\"\xd1\x81\xd0\xbf\xd0\xb8\xd1\x81\xd0\xbe\xd0\xba\":[\"\xd1\x91\",\"\xd0\x96\"],\"z\":"
      "\"\xf0\x9f\x98\x80\"}",
      R"(["\u0000\u0001\u001f\b\f\n\r\t\"\\/","\u007f","\u2028\u00e9",""])",
      R"([0.1,1.5,7.0,-0.0,100000.0,1e15,1e16,1.5e16,0.0001,0.00001,1.5e-7,1e300,5e-324,)"
      R"(1.7976931348623157e308,123456.789,-2.5,2.5e-5,9007199254740993.0,0.30000000000000004])",
      R"({"ok":true,"n":null,"f":false,"i":-5,"u":18446744073709551615,"s":"","m":-9223372036854775808})",
      R"([[[[[[[[[[{"deep":[1,{"x":[]}]}]]]]]]]]]])",
      R"("top")",
      "5",
      "[]",
      "{}",
  };
  for (const char* text : fixtures) {
    json v;
    bm::json::Error e;
    ASSERT_TRUE(bm::json::parse(text, v, e)) << text << ": " << e.describe();
    bm::json::Writer w(true);
    w.value(v);
    // The parsed value no longer has the key order of its text, so Python has to sort as well. Its
    // order by code point is the same as the order of UTF-8 bytes.
    EXPECT_EQ(w.str(), python_pretty(text, true)) << text;
  }
}

TEST(Writer, PrettyRecordOrderMatchesPython) {
  if (std::system("python3 -c pass") != 0) GTEST_SKIP() << "no python3";
  // Written key by key: the order given is kept, as Python keeps a dict's order.
  bm::json::Writer w(true);
  w.begin_object();
  w.key("zeta");
  w.u64(1);
  w.key("alpha");
  w.begin_array();
  w.string("\xd0\xb4");
  w.f64(0.5);
  w.end_array();
  w.key("mid");
  w.begin_object();
  w.key("y");
  w.null();
  w.key("b");
  w.begin_array();
  w.end_array();
  w.end_object();
  w.end_object();
  // Python is told not to sort here; sorting would put "alpha" before "zeta" and hide a writer
  // that reorders keys.
  EXPECT_EQ(w.str(),
            python_pretty("{\"zeta\":1,\"alpha\":[\"\xd0\xb4\",0.5],\"mid\":{\"y\":null,\"b\":[]}}",
                          false));
}

}  // namespace
