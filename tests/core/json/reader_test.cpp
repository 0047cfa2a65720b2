/*
 * Pins down the JSON reader's values, its error texts and the exact place each error reports. Text
 * goes through up to three paths: parse() builds a generic tree, skip_value() passes over a value
 * without building it, and the typed read functions take one expected kind. Where several paths
 * see the same faulty text, they must agree on message and column. Accepted values are mostly
 * checked by dumping them with the writer, so these tests depend on its output form too.
 */
#include "json/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/writer.h"

namespace {

using bm::json::Error;
using nlohmann::json;

// Parses the text and returns one string for either outcome. The "ok: " prefix with the dumped
// value keeps a success from being taken for a message, and shows what was read when a fault was
// expected.
std::string parse_error(std::string_view text) {
  json v;
  Error e;
  if (bm::json::parse(text, v, e)) return "ok: " + bm::json::dump(v);
  return e.describe();
}

struct SyntaxCase {
  const char* name;
  std::string text;
  std::string want;
};

// GoogleTest finds this by argument-dependent lookup and prints the short name; the texts
// themselves may hold control characters or broken UTF-8.
void PrintTo(const SyntaxCase& c, std::ostream* os) { *os << c.name; }

class ReaderSyntax : public testing::TestWithParam<SyntaxCase> {};

TEST_P(ReaderSyntax, MessageAndPlace) {
  const auto& c = GetParam();
  EXPECT_EQ(parse_error(c.text), c.want) << c.text;
  // Skipping the same text finds the same fault at the same place.
  bm::json::Reader r(c.text);
  // finish() is needed as well: in "1 2" the first value is skipped without error, and the fault
  // at column 3 shows up only when the end of the text is required.
  if (r.skip_value() && r.finish()) {
    ADD_FAILURE() << "skip_value accepted " << c.text;
  } else {
    EXPECT_EQ(r.error().describe(), c.want) << c.text;
  }
}

// depth opening brackets and as many closing ones: nested(2) is "[[]]".
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Columns count bytes from 1 and name the offending byte; when the text ends too early, the column
// is the number of bytes on the last line, so "[1," gives 3 and empty text 0. A line feed starts a
// new line at column 0, which is where a raw line feed inside a string is reported. Broken UTF-8
// is reported at the first byte of the bad sequence. The long number has 1 + 400 + 4 = 405
// characters and is refused after its last one.
INSTANTIATE_TEST_SUITE_P(
    All, ReaderSyntax,
    testing::Values(
        SyntaxCase{"empty", "", "EOF while parsing a value at line 1 column 0"},
        SyntaxCase{"blanks", " \n\t ", "EOF while parsing a value at line 2 column 2"},
        SyntaxCase{"after_comma", "[1,", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"after_colon", "{\"a\":", "EOF while parsing a value at line 1 column 5"},
        SyntaxCase{"object_eof", "{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        SyntaxCase{"object_eof_before_colon", "{\"a\"",
                   "EOF while parsing an object at line 1 column 4"},
        SyntaxCase{"string_eof", "\"abc", "EOF while parsing a string at line 1 column 4"},
        SyntaxCase{"escape_eof", "\"a\\", "EOF while parsing a string at line 1 column 3"},
        SyntaxCase{"hex_eof", "\"\\u12", "EOF while parsing a string at line 1 column 5"},
        SyntaxCase{"list_eof", "[1,2", "EOF while parsing a list at line 1 column 4"},
        SyntaxCase{"list_eof_open", "[", "EOF while parsing a list at line 1 column 1"},
        SyntaxCase{"colon", "{\"a\" 1}", "expected `:` at line 1 column 6"},
        SyntaxCase{"object_comma", "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        SyntaxCase{"list_comma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
        SyntaxCase{"value", "{\"a\":x}", "expected value at line 1 column 6"},
        SyntaxCase{"value_top", "x", "expected value at line 1 column 1"},
        SyntaxCase{"ident", "nul!", "expected ident at line 1 column 4"},
        SyntaxCase{"ident_true", "[trUe]", "expected ident at line 1 column 4"},
        SyntaxCase{"ident_eof", "tru", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"key", "{1:2}", "key must be a string at line 1 column 2"},
        SyntaxCase{"key_comma_first", "{,}", "key must be a string at line 1 column 2"},
        SyntaxCase{"list_trailing_comma", "[1,]", "trailing comma at line 1 column 4"},
        SyntaxCase{"object_trailing_comma", "{\"a\":1 , }", "trailing comma at line 1 column 10"},
        SyntaxCase{"escape", "\"\\x\"", "invalid escape at line 1 column 3"},
        SyntaxCase{"hex_digit", "\"\\u12G4\"", "invalid escape at line 1 column 7"},
        SyntaxCase{"pair_not_escape", "\"\\ud800x\"",
                   "unexpected end of hex escape at line 1 column 8"},
        SyntaxCase{"pair_not_u", "\"\\ud800\\n\"",
                   "unexpected end of hex escape at line 1 column 9"},
        SyntaxCase{"pair_quote", "\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        SyntaxCase{"pair_eof", "\"\\ud800", "EOF while parsing a string at line 1 column 7"},
        SyntaxCase{"lone_trailing", "\"\\udc00\"",
                   "lone leading surrogate in hex escape at line 1 column 7"},
        SyntaxCase{"pair_second_not_trailing", "\"\\ud800\\u0041\"",
                   "lone leading surrogate in hex escape at line 1 column 13"},
        SyntaxCase{"utf8_bad_lead", "\"\xff\"", "invalid unicode code point at line 1 column 2"},
        SyntaxCase{"utf8_overlong", "\"\xc0\x80\"",
                   "invalid unicode code point at line 1 column 2"},
        SyntaxCase{"utf8_surrogate", "\"a\xed\xa0\x80\"",
                   "invalid unicode code point at line 1 column 3"},
        SyntaxCase{"utf8_truncated", "\"\xe2\x82\"",
                   "invalid unicode code point at line 1 column 2"},
        SyntaxCase{"utf8_above_max", "\"\xf4\x90\x80\x80\"",
                   "invalid unicode code point at line 1 column 2"},
        SyntaxCase{"utf8_lone_continuation", "\"\x80\"",
                   "invalid unicode code point at line 1 column 2"},
        SyntaxCase{
            "control_char", "\"a\x01\"",
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        SyntaxCase{
            "raw_tab", "\"a\tb\"",
            "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        SyntaxCase{
            "raw_line_feed", "\"a\nb\"",
            "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        SyntaxCase{"leading_zero", "01", "invalid number at line 1 column 2"},
        SyntaxCase{"minus_letter", "-x", "invalid number at line 1 column 2"},
        SyntaxCase{"minus_eof", "[-", "EOF while parsing a value at line 1 column 2"},
        SyntaxCase{"dot_letter", "1.x", "invalid number at line 1 column 3"},
        SyntaxCase{"dot_eof", "1.", "EOF while parsing a value at line 1 column 2"},
        SyntaxCase{"exponent_letter", "1ex", "invalid number at line 1 column 3"},
        SyntaxCase{"exponent_eof", "1e+", "EOF while parsing a value at line 1 column 3"},
        SyntaxCase{"plus_sign", "+1", "expected value at line 1 column 1"},
        SyntaxCase{"out_of_range", "[1e400]", "number out of range at line 1 column 6"},
        SyntaxCase{"out_of_range_negative", "-1.5e309", "number out of range at line 1 column 8"},
        SyntaxCase{"out_of_range_long_mantissa", std::string("1") + std::string(400, '0') + "e-10",
                   "number out of range at line 1 column 405"},
        SyntaxCase{"trailing", "1 2", "trailing characters at line 1 column 3"},
        SyntaxCase{"trailing_after_object", "{}\n}", "trailing characters at line 2 column 1"},
        SyntaxCase{"recursion", std::string(128, '['),
                   "recursion limit exceeded at line 1 column 128"},
        SyntaxCase{"recursion_objects",
                   [] {
                     std::string s;
                     // Each level adds five characters, so 127 levels take 635 and the brace that
                     // goes too deep stands at column 636.
                     for (int i = 0; i < 128; ++i) s += "{\"a\":";
                     return s;
                   }(),
                   "recursion limit exceeded at line 1 column 636"},
        SyntaxCase{"multi_line_colon", "{\n  \"a\": 1,\n  \"b\" 2\n}",
                   "expected `:` at line 3 column 7"},
        SyntaxCase{"multi_line_eof", "[1,\n", "EOF while parsing a value at line 2 column 0"},
        SyntaxCase{"carriage_return_counts", "[\r\n1 2]", "expected `,` or `]` at line 2 column 3"},
        SyntaxCase{"multi_line_trailing", "[\n1\n]\n\n  x",
                   "trailing characters at line 5 column 3"}),
    [](const auto& info) { return std::string(info.param.name); });

// 127 open containers are accepted and the 128th is refused at its opening bracket, before
// anything inside it is read.
TEST(Reader, NestingLimit) {
  EXPECT_EQ(parse_error(nested(127)).substr(0, 4), "ok: ");
  EXPECT_EQ(parse_error(nested(128)), "recursion limit exceeded at line 1 column 128");
  // The limit counts the open containers, not how many came before.
  std::string wide = "[" + nested(126) + "," + nested(126) + "]";
  // The outer list plus 126 makes a depth of 127 twice over; a counter that was not lowered on
  // closing would refuse the second branch.
  EXPECT_EQ(parse_error(wide).substr(0, 4), "ok: ");
  std::string deep = nested(127);
  bm::json::Reader r(deep);
  // Skipping accepts the same deepest nesting as parsing.
  EXPECT_TRUE(r.skip_value() && r.finish());
}

// The text of a number, the kind it must be stored as, and its dumped form.
struct NumberCase {
  const char* text;
  json::value_t type;
  std::string dumped;
};

// A number without point or exponent stays an integer while it fits: unsigned up to
// 18446744073709551615, signed down to -9223372036854775808. One step beyond either end it becomes
// a double and loses digits. "-0" is a double as well, since an integer could not keep the sign.
// Too small a magnitude turns into zero, while one too large is an error, as "[1e400]" shows among
// the syntax cases.
TEST(Reader, NumbersKeepTheirKind) {
  const NumberCase cases[] = {
      {"0", json::value_t::number_unsigned, "0"},
      {"7", json::value_t::number_unsigned, "7"},
      {"18446744073709551615", json::value_t::number_unsigned, "18446744073709551615"},
      {"18446744073709551616", json::value_t::number_float, "1.8446744073709552e+19"},
      {"123456789012345678901234567890", json::value_t::number_float, "1.2345678901234568e+29"},
      {"-1", json::value_t::number_integer, "-1"},
      {"-9223372036854775808", json::value_t::number_integer, "-9223372036854775808"},
      {"-9223372036854775809", json::value_t::number_float, "-9.223372036854776e+18"},
      {"-0", json::value_t::number_float, "-0.0"},
      {"-0.0", json::value_t::number_float, "-0.0"},
      {"7.5", json::value_t::number_float, "7.5"},
      {"7.0", json::value_t::number_float, "7.0"},
      {"1e2", json::value_t::number_float, "100.0"},
      {"1E+2", json::value_t::number_float, "100.0"},
      {"100000.0", json::value_t::number_float, "100000.0"},
      {"1.5e-3", json::value_t::number_float, "0.0015"},
      {"25e-1", json::value_t::number_float, "2.5"},
      {"1e-400", json::value_t::number_float, "0.0"},
      {"-1e-400", json::value_t::number_float, "-0.0"},
      {"0e400", json::value_t::number_float, "0.0"},
      {"0e99999999999999999999", json::value_t::number_float, "0.0"},
      {"1e-99999999999999999999", json::value_t::number_float, "0.0"},
      {"1.7976931348623157e308", json::value_t::number_float, "1.7976931348623157e+308"},
      {"5e-324", json::value_t::number_float, "5e-324"},
  };
  for (const auto& c : cases) {
    json v;
    Error e;
    ASSERT_TRUE(bm::json::parse(c.text, v, e)) << c.text << ": " << e.describe();
    // The kind is checked apart from the text because signed and unsigned integers dump alike.
    EXPECT_EQ(v.type(), c.type) << c.text;
    EXPECT_EQ(bm::json::dump(v), c.dumped) << c.text;
  }
  // A long run of zeros after the point underflows to zero, it is not refused.
  json v;
  Error e;
  // The value is 1e-401, far below the smallest double. It is written without an exponent, so the
  // scale has to come from counting the zeros.
  ASSERT_TRUE(bm::json::parse("0." + std::string(400, '0') + "1", v, e)) << e.describe();
  EXPECT_EQ(v.get<double>(), 0.0);
  ASSERT_TRUE(bm::json::parse("-0", v, e));
  // -0.0 compares equal to 0.0, so the sign bit has to be asked for directly.
  EXPECT_TRUE(std::signbit(v.get<double>()));
}

TEST(Reader, Strings) {
  const std::pair<std::string, std::string> cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("a\u0000b")", std::string("a\0b", 3)},
      {R"("\u00e9\u20AC")", "\xc3\xa9\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\uDBFF\uDFFF")", "\xf4\x8f\xbf\xbf"},
      {"\"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82\"",
       "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
      {"\"\xf0\x9f\x98\x80 \x7f\"", "\xf0\x9f\x98\x80 \x7f"},
      {R"("plain")", "plain"},
      {R"("")", ""},
  };
  for (const auto& [text, want] : cases) {
    json v;
    Error e;
    ASSERT_TRUE(bm::json::parse(text, v, e)) << text << ": " << e.describe();
    EXPECT_EQ(v.get<std::string>(), want) << text;
  }
}

// A string reads the same wherever its characters fall: the reader checks
// runs of bytes a block at a time, so each piece is put at every offset from
// the opening quote and at several distances from the end of the text, where
// a character, an escape or a fault straddles two blocks or the tail.
TEST(Reader, StringsReadAlikeAtEveryOffset) {
  // A fragment to place inside a string literal, without the surrounding quotes.
  struct Piece {
    const char* name;
    std::string raw;
    std::string want;  // the decoded piece, or the message of the fault at its first byte
    bool ok;
  };
  const std::string bad_utf8 = "invalid unicode code point";
  // The faulty pieces must fail at their first byte, even where a later byte shows the fault: in
  // lead_then_lead the first of the two lead bytes is reported. In lead_then_ascii the literal is
  // split because "\xd0a" would be read as one longer hex escape.
  const Piece pieces[] = {
      {"two_byte", "\xd1\x91", "\xd1\x91", true},
      {"two_byte_run", "\xd0\x9e\xd1\x82\xd1\x87\xd1\x91\xd1\x82 \xc3\xa9\xc2\x80\xdf\xbf",
       "\xd0\x9e\xd1\x82\xd1\x87\xd1\x91\xd1\x82 \xc3\xa9\xc2\x80\xdf\xbf", true},
      {"three_byte", "\xe2\x82\xac\xd1\x91", "\xe2\x82\xac\xd1\x91", true},
      {"four_byte", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", true},
      {"escapes", "\\\"\xd1\x91\\\\\\u00e9", "\"\xd1\x91\\\xc3\xa9", true},
      {"lone_continuation", "\x80", bad_utf8, false},
      {"lead_then_ascii",
       "\xd0"
       "a",
       bad_utf8, false},
      {"lead_then_lead", "\xd0\xd0\x9e", bad_utf8, false},
      {"lead_alone", "\xd0", bad_utf8, false},
      {"overlong_two", "\xc1\xbf", bad_utf8, false},
      {"overlong_three", "\xe0\x80\x80", bad_utf8, false},
      {"surrogate", "\xed\xa0\x80", bad_utf8, false},
      {"above_max", "\xf5\x80\x80\x80", bad_utf8, false},
      {"control", "\x1f", "control character (\\u0000-\\u001F) found while parsing a string",
       false},
  };
  for (const Piece& piece : pieces) {
    // With eight tail lengths this makes 41 * 8 = 328 texts for each piece.
    for (size_t before = 0; before <= 40; ++before) {
      for (size_t after : {0, 1, 2, 14, 15, 16, 17, 40}) {
        const std::string text =
            "\"" + std::string(before, 'a') + piece.raw + std::string(after, 'b') + "\"";
        SCOPED_TRACE(std::string(piece.name) + " after " + std::to_string(before) + " bytes, " +
                     std::to_string(after) + " before the end");
        // The opening quote is column 1 and the filling takes the next bytes, so the piece starts
        // at before + 2: column 2 with no filling, 42 with 40 bytes.
        const std::string want_error =
            piece.want + " at line 1 column " + std::to_string(before + 2);
        // Decoded into a text that held something else before.
        bm::json::Reader r(text);
        std::string out = "an earlier value longer than any small-text room";
        if (piece.ok) {
          ASSERT_TRUE(r.read_string(out)) << r.error().describe();
          // The whole string is compared, so text left over from the earlier value or a byte lost
          // beside the piece would show.
          EXPECT_EQ(out, std::string(before, 'a') + piece.want + std::string(after, 'b'));
        } else {
          ASSERT_FALSE(r.read_string(out));
          EXPECT_EQ(r.error().describe(), want_error);
          // The same fault must be found on the other two paths, by building a tree and by
          // skipping.
          EXPECT_EQ(parse_error(text), want_error);
          bm::json::Reader skipper(text);
          ASSERT_FALSE(skipper.skip_value());
          EXPECT_EQ(skipper.error().describe(), want_error);
        }
      }
    }
  }
}

TEST(Reader, GenericObjectsSortKeysAndKeepTheLastRepeat) {
  json v;
  Error e;
  ASSERT_TRUE(
      bm::json::parse(R"({"z":1,"a":{"y":[],"b":{}},"m":2,"m":[3],"\u00e9":0,"B":0})", v, e));
  EXPECT_EQ(bm::json::dump(v),
            "{\"B\":0,\"a\":{\"b\":{},\"y\":[]},\"m\":[3],\"z\":1,\"\xc3\xa9\":0}");
}

// Entries are made before their values are read: an escaped key must not
// be overwritten by an escaped value, and a key given again after a value of
// another kind ends with the last value alone.
TEST(Reader, GenericTreesKeepKeysAndTheLastValue) {
  struct Case {
    const char* text;
    const char* want;
  };
  // The repeated keys change the kind of value: an object gives way to a string, a list to an
  // object and then to an empty list, a long string to an object. Nothing of the earlier value may
  // remain. The keys and values with escapes in the first row would mix if both used the same
  // decoded text at once.
  const Case cases[] = {
      {R"({"k\u00e9":"v\n1","\t":{"x\"":"\u0041\\"}})",
       "{\"\\t\":{\"x\\\"\":\"A\\\\\"},\"k\xc3\xa9\":\"v\\n1\"}"},
      {R"({"a":{"b":[1,2,{"c":3}]},"a":"x\"y","b":0})", R"({"a":"x\"y","b":0})"},
      {R"({"a":[1],"a":{"b":1},"a":[]})", R"({"a":[]})"},
      {R"({"a":"long text past the short room","a":{"b":"another long text here"}})",
       R"({"a":{"b":"another long text here"}})"},
      {R"([[1,[2,[]]],[],{"z":0,"y":[{}]},"s"])", R"([[1,[2,[]]],[],{"y":[{}],"z":0},"s"])"},
  };
  for (const Case& c : cases) {
    json v;
    Error e;
    ASSERT_TRUE(bm::json::parse(c.text, v, e)) << c.text << ": " << e.describe();
    EXPECT_EQ(bm::json::dump(v), c.want) << c.text;
    // The library's own parser serves as a second opinion, independent of the writer used in the
    // line above.
    EXPECT_EQ(v, json::parse(c.text)) << c.text;
  }
}

TEST(Reader, ParseDumpRoundTrip) {
  const char* texts[] = {
      R"([7,7.5,-3,0,-0.0,1e300,1.25e-7,18446744073709551615,-9223372036854775808])",
      R"({"a":[true,false,null],"b":{"c":"x\u0001\"\\"},"d":[]})",
      R"("\u00e9\n")",
  };
  for (const char* text : texts) {
    json v;
    Error e;
    ASSERT_TRUE(bm::json::parse(text, v, e)) << text;
    std::string once = bm::json::dump(v);
    json again;
    ASSERT_TRUE(bm::json::parse(once, again, e)) << once;
    // Dumping the reparsed value must give the same text. This catches changes that comparing
    // values would miss, since the library treats 7 and 7.0, or 0.0 and -0.0, as equal.
    EXPECT_EQ(bm::json::dump(again), once);
    EXPECT_EQ(again, v);
  }
  json v;
  Error e;
  ASSERT_TRUE(bm::json::parse(" [ 7 , 7.5 , 7.0 ] ", v, e));
  // Blanks are dropped, but 7.0 keeps its point and so remains a double next to the integer 7.
  EXPECT_EQ(bm::json::dump(v), "[7,7.5,7.0]");
}

TEST(Reader, SkipValueStopsAfterTheValue) {
  bm::json::Reader r(R"( {"a":[1,{"b":"\ud83d\ude00"}],"c":-2.5e3} ,)");
  ASSERT_TRUE(r.skip_value());
  // Skipping stops after the closing brace at index 41 and does not mind the comma behind it.
  // peek_ws() then passes the blank at 42 and shows the comma without consuming it, which leaves
  // index() at 43.
  EXPECT_EQ(r.peek_ws(), ',');
  EXPECT_EQ(r.index(), 43u);
}

// Input for one typed read, and either "ok " with the value or the full message.
struct TypedCase {
  const char* text;
  std::string want;
};

// Typed readers name the value they found; the place is just past that value.
TEST(Reader, TypedValueMessages) {
  // Makes a fresh reader for each text and returns the value or the message as one string, so that
  // both outcomes fit one table. The helpers below do the same for the other types.
  auto u64 = [](std::string_view text) {
    bm::json::Reader r(text);
    uint64_t v = 0;
    if (r.read_u64(v)) return "ok " + std::to_string(v);
    return r.error().describe();
  };
  // A whole number outside the range is an "invalid value"; another kind, including a number with
  // a point or exponent, is an "invalid type". For scalars the column is that of their last
  // character: " -1 " gives 3. Lists and objects are refused before they are entered, so the
  // column is that of the character before the bracket, 0 for "[7]". Doubles appear in plain form
  // for 1e15 and 0.00001, but with an exponent for 1e20 and 1e-6.
  const TypedCase u64_cases[] = {
      {"18446744073709551615", "ok 18446744073709551615"},
      {" -1 ", "invalid value: integer `-1`, expected u64 at line 1 column 3"},
      {"1.0", "invalid type: floating point `1.0`, expected u64 at line 1 column 3"},
      {"18446744073709551616",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20"},
      {"1e20", "invalid type: floating point `1e20`, expected u64 at line 1 column 4"},
      {"1e15",
       "invalid type: floating point `1000000000000000.0`, expected u64 at line 1 column 4"},
      {"0.00001", "invalid type: floating point `0.00001`, expected u64 at line 1 column 7"},
      {"0.000001", "invalid type: floating point `1e-6`, expected u64 at line 1 column 8"},
      {"-1.5e-7", "invalid type: floating point `-1.5e-7`, expected u64 at line 1 column 7"},
      {"-0", "invalid type: floating point `-0.0`, expected u64 at line 1 column 2"},
      {"\"7\"", "invalid type: string \"7\", expected u64 at line 1 column 3"},
      {"true", "invalid type: boolean `true`, expected u64 at line 1 column 4"},
      {"null", "invalid type: null, expected u64 at line 1 column 4"},
      {"[7]", "invalid type: sequence, expected u64 at line 1 column 0"},
      {" {}", "invalid type: map, expected u64 at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"x", "expected value at line 1 column 1"},
  };
  for (const auto& c : u64_cases) EXPECT_EQ(u64(c.text), c.want) << c.text;

  auto u32 = [](std::string_view text) {
    bm::json::Reader r(text);
    uint32_t v = 0;
    if (r.read_u32(v)) return "ok " + std::to_string(v);
    return r.error().describe();
  };
  // The largest value that fits in 32 bits. The next one is still a whole number, so it is
  // reported as an invalid value and not as a wrong type.
  EXPECT_EQ(u32("4294967295"), "ok 4294967295");
  EXPECT_EQ(u32("4294967296"),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 10");
  EXPECT_EQ(u32("-1"), "invalid value: integer `-1`, expected u32 at line 1 column 2");

  auto i64 = [](std::string_view text) {
    bm::json::Reader r(text);
    int64_t v = 0;
    if (r.read_i64(v)) return "ok " + std::to_string(v);
    return r.error().describe();
  };
  EXPECT_EQ(i64("-9223372036854775808"), "ok -9223372036854775808");
  EXPECT_EQ(i64("9223372036854775807"), "ok 9223372036854775807");
  // One above the signed maximum still fits in 64 unsigned bits, so the message can show it as an
  // integer with its digits intact.
  EXPECT_EQ(i64("9223372036854775808"),
            "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 19");
  EXPECT_EQ(i64("2.5"), "invalid type: floating point `2.5`, expected i64 at line 1 column 3");

  auto text = [](std::string_view t) {
    bm::json::Reader r(t);
    std::string v;
    if (r.read_string(v)) return "ok " + v;
    return r.error().describe();
  };
  // A number in place of a string is read to its end before it is refused, so "-7" is reported at
  // column 2 and with its sign.
  EXPECT_EQ(text("7"), "invalid type: integer `7`, expected a string at line 1 column 1");
  EXPECT_EQ(text("-7"), "invalid type: integer `-7`, expected a string at line 1 column 2");
  EXPECT_EQ(text("false"), "invalid type: boolean `false`, expected a string at line 1 column 5");
  EXPECT_EQ(text("\"a\\\"b\""), "ok a\"b");

  auto boolean = [](std::string_view t) {
    bm::json::Reader r(t);
    bool v = false;
    // The conversion to std::string is needed because both return statements of the lambda must
    // have the same type, and the two literals alone would give a const char*.
    if (r.read_bool(v)) return std::string(v ? "ok true" : "ok false");
    return r.error().describe();
  };
  EXPECT_EQ(boolean("true"), "ok true");
  // The string that was found is escaped again for the message, so its line feed appears as \n and
  // the message stays on one line. Column 6 counts the characters as written, where the escape
  // takes two.
  EXPECT_EQ(boolean("\"a\\nb\""),
            "invalid type: string \"a\\nb\", expected a boolean at line 1 column 6");
  EXPECT_EQ(boolean("1"), "invalid type: integer `1`, expected a boolean at line 1 column 1");
}

}  // namespace
