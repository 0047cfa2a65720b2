/*
 * Checks timestamp parsing, formatting and the JSON codecs through tables that pair an input with
 * the text wanted for it. The parse table goes through a helper that formats the result again, so
 * the instant, its fraction and the refusals are all compared as plain strings. The writing tables
 * start from raw seconds and fractions, so formatting is also checked without the parser. The
 * codec table reads JSON into a small record and yields either the record written back or the
 * error's description, which lets one table hold successes and failures.
 */
#include "json/time.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "json/record.h"

namespace {

// One required and one optional time, because the two are read by different rules: the plain time
// refuses an empty text and null, while the optional one takes both as no value.
struct Stamped {
  bm::Timestamp at;
  std::optional<bm::Timestamp> seen;
};

}  // namespace

// This specialization has to come before the first use of Stamped with from_text or to_text, which
// is in read() below.
template <>
struct bm::json::Record<Stamped> {
  static constexpr std::string_view type_name = "Stamped";
  // The order of this tuple is the order in which fields are written, "at" before "seen". An
  // optional field without a value is left out of the text altogether.
  static constexpr auto fields =
      std::make_tuple(required("at", &Stamped::at), optional("seen", &Stamped::seen));
};

namespace {

// Output is in UTC, so the zone of the input shows only as a shift: 13:20:30+03:00 comes back as
// 10:20:30+00:00. A refused text gives "none", which no formatted time can equal.
std::string parsed(std::string_view text) {
  auto t = bm::parse_timestamp(text);
  return t ? bm::format_timestamp(*t) : "none";
}

TEST(Time, ParseEdgeCases) {
  // The offset is subtracted to reach UTC, and the date follows. With +23:59, 10:20:30 on 1 March
  // goes back to 10:21:30 on the day before, which is 29 February because 2024 is a leap year. The
  // sign may also be U+2212, the typographic minus.
  const std::pair<const char*, const char*> cases[] = {
      {"2024-03-01T10:20:30Z", "2024-03-01T10:20:30+00:00"},
      {"2024-03-01T13:20:30+03:00", "2024-03-01T10:20:30+00:00"},
      {"2024-03-01 10:20:30z", "2024-03-01T10:20:30+00:00"},
      {"2024-03-01t10:20:30Z", "2024-03-01T10:20:30+00:00"},
      {"2024-03-01T10:20:30\u221203:00", "2024-03-01T13:20:30+00:00"},
      {"2024-03-01T10:20:30-03:00", "2024-03-01T13:20:30+00:00"},
      {"2024-03-01T10:20:30+23:59", "2024-02-29T10:21:30+00:00"},
      {"2024-03-01T00:30:00+01:00", "2024-02-29T23:30:00+00:00"},
      {"2024-05-01T12:00:00+03:00", "2024-05-01T09:00:00+00:00"},
      // The naive forms read as UTC.
      {"2024-03-01T10:20:30", "2024-03-01T10:20:30+00:00"},
      {"2024-03-01T10:20:30.123", "2024-03-01T10:20:30.123+00:00"},
      {"2024-03-01 10:20:30.25", "2024-03-01T10:20:30.250+00:00"},
      {"2024-05-01 12:00:00", "2024-05-01T12:00:00+00:00"},
      // ... but only with 'T' or a blank: a lowercase 't' needs a zone.
      {"2024-03-01t10:20:30", "none"},
      {"2024-03-01t10:20:30.25", "none"},
      // Fractions: the first nine digits, never rounded.
      {"2024-03-01T10:20:30.1234567899999Z", "2024-03-01T10:20:30.123456789+00:00"},
      {"2024-03-01T10:20:30.5Z", "2024-03-01T10:20:30.500+00:00"},
      {"2024-03-01T10:20:30.000001Z", "2024-03-01T10:20:30.000001+00:00"},
      {"2024-03-01T10:20:30.000Z", "2024-03-01T10:20:30+00:00"},
      {"2024-03-01T10:20:30.000000001Z", "2024-03-01T10:20:30.000000001+00:00"},
      // Calendar and clock limits.
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00+00:00"},
      {"2000-02-29T00:00:00Z", "2000-02-29T00:00:00+00:00"},
      {"2023-02-29T00:00:00Z", "none"},
      {"1900-02-29T00:00:00Z", "none"},
      {"2024-04-31T00:00:00Z", "none"},
      {"2024-13-01T00:00:00Z", "none"},
      {"2024-00-01T00:00:00Z", "none"},
      {"2024-03-00T00:00:00Z", "none"},
      {"2024-03-01T24:00:00Z", "none"},
      {"2024-03-01T23:60:00Z", "none"},
      {"2024-03-01T23:59:61Z", "none"},
      {"2024-03-01T10:20:30+24:00", "none"},
      {"2024-03-01T10:20:30+03:60", "none"},
      // A leap second stays within its minute and is written back as :60.
      {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60+00:00"},
      {"2016-12-31T23:59:60.5Z", "2016-12-31T23:59:60.500+00:00"},
      {"2016-12-31 23:59:60", "2016-12-31T23:59:60+00:00"},
      // Before 1970.
      {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.500+00:00"},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00+00:00"},
      // Refused texts.
      {"2024-03-01T10:20:30+0300", "none"},
      {"2024-03-01T10:20:30 UTC", "none"},
      {"2024-03-01T10:20:30Zx", "none"},
      {"2024-03-01 10:20:30.25 ", "none"},
      {" 2024-03-01T10:20:30Z", "none"},
      {"2024-03-01T10:20:30.Z", "none"},
      {"2024-03-01T10:20:30.", "none"},
      {"2024-03-01", "none"},
      {"2024-05-01", "none"},
      {"01.05.2024 12:00", "none"},
      {"2024-03-01T10:20", "none"},
      {"2024-3-01T10:20:30Z", "none"},
      {"", "none"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parsed(text), want) << text;
}

// A leap second has the secs of the second before it and a fraction of one whole second or more.
// Here 59.75 holds 750'000'000 and 60.25 holds 1'250'000'000 nanoseconds over the same secs, so
// comparing secs first and the fraction next keeps all three in order.
TEST(Time, LeapSecondFallsWithinItsMinute) {
  auto leap = bm::parse_timestamp("2016-12-31T23:59:60.25Z");
  auto before = bm::parse_timestamp("2016-12-31T23:59:59.75Z");
  auto after = bm::parse_timestamp("2017-01-01T00:00:00Z");
  // The lines below dereference all three, which is undefined for an empty optional, so the test
  // must stop here if a parse failed.
  ASSERT_TRUE(leap && before && after);
  EXPECT_LT(*before, *leap);
  EXPECT_LT(*leap, *after);
  EXPECT_EQ(leap->secs, before->secs);
}

TEST(Time, Writing) {
  // The fraction is written with three, six or nine digits, the fewest that lose nothing, and is
  // left out when zero: 120'000'000 gives .120, 1'000 gives .000001, and 1'500 needs all nine as
  // .000001500.
  const std::pair<bm::Timestamp, const char*> cases[] = {
      {{0, 0}, "1970-01-01T00:00:00+00:00"},
      {{1714554000, 250'000'000}, "2024-05-01T09:00:00.250+00:00"},
      {{1714554000, 120'000'000}, "2024-05-01T09:00:00.120+00:00"},
      {{1714554000, 1}, "2024-05-01T09:00:00.000000001+00:00"},
      {{1714554000, 1'000}, "2024-05-01T09:00:00.000001+00:00"},
      {{1714554000, 1'500}, "2024-05-01T09:00:00.000001500+00:00"},
      {{1714554000, 999'999'999}, "2024-05-01T09:00:00.999999999+00:00"},
      {{-1, 0}, "1969-12-31T23:59:59+00:00"},
      {{-86400, 0}, "1969-12-31T00:00:00+00:00"},
      {{253402300799, 0}, "9999-12-31T23:59:59+00:00"},
  };
  for (const auto& [t, want] : cases) {
    EXPECT_EQ(bm::format_timestamp(t), want);
    std::string z = want;
    // Each wanted text ends in the six characters "+00:00"; putting "Z" in their place gives what
    // the second formatter must write.
    z.replace(z.size() - 6, 6, "Z");
    EXPECT_EQ(bm::format_timestamp_z(t), z);
    // What is written reads back as the same instant.
    EXPECT_EQ(bm::parse_timestamp(want), t) << want;
  }
}

TEST(Time, WritingBeyondFourDigitYearsAndTheLeapSecond) {
  // The year takes at least four characters with its sign counted among them, so year -1 is "-001"
  // and 10000 simply grows to five. The fraction counts forward even when the seconds are
  // negative: 5'000'000 after the start of that year is .005.
  const std::pair<bm::Timestamp, const char*> cases[] = {
      {{253402300800, 0}, "10000-01-01T00:00:00+00:00"},
      {{-62167219200, 0}, "0000-01-01T00:00:00+00:00"},
      {{-62198755200, 5'000'000}, "-001-01-01T00:00:00.005+00:00"},
      {{1483228799, 1'250'000'000}, "2016-12-31T23:59:60.250+00:00"},
      {{1483228799, 1'000'000'000}, "2016-12-31T23:59:60+00:00"},
  };
  for (const auto& [t, want] : cases) {
    EXPECT_EQ(bm::format_timestamp(t), want);
    EXPECT_EQ(bm::timestamp_text(t).view(), want);
  }
}

// Success and failure both come back as text, so a row can expect either one.
std::string read(std::string_view text) {
  Stamped s;
  bm::json::Error e;
  if (!bm::json::from_text(text, s, e)) return e.describe();
  return bm::json::to_text(s);
}

TEST(Time, Codecs) {
  // The column depends on the kind of error. A time that does not parse is placed just after its
  // closing quote: in {"at":""} the quote is column 8 and the error column 9. A value of the wrong
  // type is placed at its own last character, and a missing field at the closing brace. The
  // message shows the decoded text, so the escaped quote appears without its backslash.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"at":"2024-05-01T12:00:00+03:00"})", R"({"at":"2024-05-01T09:00:00+00:00"})"},
      {R"({"at":"2024-05-01 12:00:00.250","seen":null})",
       R"({"at":"2024-05-01T12:00:00.250+00:00"})"},
      {R"({"at":"2024-05-01T12:00:00Z","seen":""})", R"({"at":"2024-05-01T12:00:00+00:00"})"},
      {R"({"at":"2024-05-01T12:00:00Z","seen":"2024-05-01T12:00:01Z"})",
       R"({"at":"2024-05-01T12:00:00+00:00","seen":"2024-05-01T12:00:01+00:00"})"},
      // The required reader refuses the empty text with an empty placeholder.
      {R"({"at":""})", "время не разобралось:  at line 1 column 9"},
      {R"({"at":"2024-05-01"})", "время не разобралось: 2024-05-01 at line 1 column 19"},
      {R"({"at":"01.05.2024 12:00" , "x":1})",
       "время не разобралось: 01.05.2024 12:00 at line 1 column 25"},
      {R"({"at":"2024-05-01T12:00:00Z","seen":"nope"})",
       "время не разобралось: nope at line 1 column 43"},
      {R"({"at":"a\"b"})", "время не разобралось: a\"b at line 1 column 13"},
      {R"({"at":null})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({"at":5})", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {R"({"at":"2024-05-01T12:00:00Z","seen":7})",
       "invalid type: integer `7`, expected a string at line 1 column 37"},
      {R"({"seen":""})", "missing field `at` at line 1 column 11"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(read(text), want) << text;

  // Alone, outside any record, the time error has no place.
  bm::Timestamp t;
  bm::json::Error e;
  ASSERT_FALSE(bm::json::from_text("\"x\"", t, e));
  EXPECT_EQ(e.describe(), "время не разобралось: x");
  // It starts with a value so that reading the empty text must visibly clear it.
  std::optional<bm::Timestamp> o = bm::Timestamp{};
  ASSERT_TRUE(bm::json::from_text("\"\"", o, e));
  EXPECT_FALSE(o);
  ASSERT_TRUE(bm::json::from_text("null", o, e));
  EXPECT_FALSE(o);
  // With no record around it there is no field to leave out, so the missing value is written as
  // null.
  EXPECT_EQ(bm::json::to_text(std::optional<bm::Timestamp>{}), "null");
}

}  // namespace
