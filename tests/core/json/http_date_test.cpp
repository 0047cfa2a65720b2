// Reading the HTTP Date header (RFC 2822 date-time) as a UTC instant.

#include "json/http_date.h"

#include <gtest/gtest.h>

#include <optional>

namespace bm::client {
namespace {

// A header text and the instant it stands for. Leaving out nanos means zero, and std::nullopt for
// secs means the text must be refused, not read approximately.
struct DateCase {
  const char* text;
  std::optional<int64_t> secs;  // none: refused
  uint32_t nanos = 0;
};

class HttpDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(HttpDate, Reads) {
  const DateCase& c = GetParam();
  auto got = parse_rfc2822(c.text);
  if (!c.secs) {
    // The message is built only when the check fails, that is when got holds a value, so reading
    // secs from it here is valid.
    EXPECT_FALSE(got.has_value()) << got->secs;
    return;
  }
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->secs, *c.secs);
  // Compared on its own because a leap second is carried here: 23:59:60 reads as the second of
  // 23:59:59 with 1'000'000'000 nanoseconds.
  EXPECT_EQ(got->nanos, c.nanos);
}

// Most accepted rows are spellings of one instant, 784111777. An offset is subtracted from the
// clock time: 11:49:37 at +0300 gives 08:49:37, and 08:19:37 at -0030 gives the same. Without
// seconds the value is 37 less. Short years split at 50: 49 reads as 2049 and 50 as 1950. A wrong
// weekday refuses a date that is otherwise valid.
INSTANTIATE_TEST_SUITE_P(
    Ops, HttpDate,
    ::testing::Values(
        // The HTTP form and its spellings.
        DateCase{"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        DateCase{"sun, 06 nov 1994 08:49:37 gmt", 784111777},
        DateCase{"Sun,06 Nov 1994 08:49:37 GMT", 784111777},
        DateCase{"  Sun ,  6  Nov  1994  08:49:37   GMT  ", 784111777},
        DateCase{"6 Nov 1994 08:49:37 UT", 784111777},
        DateCase{"Sun, 06 Nov 1994 08:49:37 +0000", 784111777},
        DateCase{"Sun, 06 Nov 1994 08:49:37 -0000", 784111777},
        DateCase{"Sun, 06 Nov 1994 08:49:37 GMT (комментарий)", 784111777},
        // Zones move the instant.
        DateCase{"Sun, 06 Nov 1994 11:49:37 +0300", 784111777},
        DateCase{"Sun, 06 Nov 1994 03:49:37 EST", 784111777},
        DateCase{"Sun, 06 Nov 1994 00:49:37 PST", 784111777},
        DateCase{"Sun, 06 Nov 1994 08:19:37 -0030", 784111777},
        DateCase{"Sun, 06 Nov 1994 08:49:37 Z", 784111777},
        // Seconds may be left out; a leap second stays within its minute.
        DateCase{"Sun, 06 Nov 1994 08:49 GMT", 784111740},
        DateCase{"Sat, 31 Dec 2016 23:59:60 GMT", 1483228799, 1'000'000'000},
        DateCase{"Thu, 29 Feb 2024 12:00:00 GMT", 1709208000},
        // Obsolete short years.
        DateCase{"Fri, 01 Jan 49 00:00:00 GMT", 2493072000},
        DateCase{"Sun, 01 Jan 50 00:00:00 GMT", -631152000},
        // Refused.
        DateCase{"Mon, 06 Nov 1994 08:49:37 GMT", std::nullopt},  // not a Monday
        DateCase{"Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt},
        DateCase{"Wed, 29 Feb 2023 12:00:00 GMT", std::nullopt},
        DateCase{"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
        DateCase{"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
        DateCase{"Sun, 06 Nov 1994 08:49:37 +0360", std::nullopt},
        DateCase{"Sun, 06 Nov 1994 08:49:37 +03", std::nullopt},
        DateCase{"Sun, 06 Nov 1994 08:49:37", std::nullopt},
        DateCase{"Sun, 06 Nov 1994 08:49:37 MSK", std::nullopt},
        DateCase{"Sun, 06 Novem 1994 08:49:37 GMT", std::nullopt},
        DateCase{"Sunday, 06-Nov-94 08:49:37 GMT", std::nullopt},
        DateCase{"Sun Nov  6 08:49:37 1994", std::nullopt},
        DateCase{"1994-11-06T08:49:37Z", std::nullopt},
        DateCase{"Sun, 06 Nov 1994 08:49:37 GMT x", std::nullopt}, DateCase{"", std::nullopt}));

}  // namespace
}  // namespace bm::client
