/*
 * Pins how an error body is read into ErrorDetail and how that detail turns into a CoreError.
 * Named rows go through run_read_cases, and their expected errors include line and column, so they
 * fix where reading stops as well as why. The last test takes a detail from text to the message
 * shown for an HTTP status. Unfamiliar actions and extra keys are accepted, while wrong types and
 * missing required keys are not.
 */
#include "api/error_detail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error/core_error.h"
#include "record_cases.h"

namespace bm::api {
namespace {

using test::ReadCase;

// Takes the action as raw JSON, so text needs its own quotes. The fixed part before it is 35
// characters long, which puts the value at column 36, the place named in the rows with a wrong
// type. Changing the prefix shifts those columns.
std::string with_action(const std::string& action) {
  return R"({"code":"c","message":"m","action":)" + action + "}";
}

// Only code and message are required, and code is reported first when both are absent. A duplicate
// is placed at the end of the repeated key, before its value: in `{"code":"a","code":"a"` the
// second key ends at column 18. A bad number is placed at its last character, so `-5` after 42
// characters gives column 44.
TEST(ErrorDetailRecords, Reading) {
  auto action_is = [](ErrorAction want) {
    // Captures by value because the returned check outlives the call that made it; a reference to
    // the parameter would dangle by the time the table runs.
    return [want](const ErrorDetail& d) {
      // Guards the dereference below. It leaves only this check, not the whole test.
      ASSERT_TRUE(d.action.has_value());
      EXPECT_EQ(*d.action, want);
    };
  };
  // One check shared by the rows whose action matches no known name exactly: another case, a
  // trailing blank, a cut or lengthened word, or empty text.
  auto unrecognised = action_is(ErrorAction::Unrecognised);
  std::vector<ReadCase<ErrorDetail>> cases = {
      {"code and message only", R"({"code":"quota_exceeded","message":"Нет места"})", "",
       [](const ErrorDetail& d) {
         EXPECT_EQ(d.code, "quota_exceeded");
         EXPECT_EQ(d.message, "Нет места");
         // Absence is meant here, not zero or empty: a retry time of 0 would count as set and
         // fail.
         EXPECT_FALSE(d.retry_after_s || d.action || d.web_url || d.received);
       }},
      {"every field",
       R"({"code":"c","message":"m","retry_after_s":30,"action":"open_web","web_url":"https://h/x",)"
       R"("received":[{"start":0,"end":1048576},[1048576,2097152]]})",
       "",
       [](const ErrorDetail& d) {
         EXPECT_EQ(d.retry_after_s, 30u);
         EXPECT_EQ(d.action, ErrorAction::OpenWeb);
         EXPECT_EQ(d.web_url, "https://h/x");
         // A range may be an object with start and end or a pair of numbers, and both forms may
         // stand in one list. Their order in the text is kept.
         EXPECT_EQ(d.received, (std::vector<ByteRange>{{0, 1048576}, {1048576, 2097152}}));
       }},
      {"relogin", with_action(R"("relogin")"), "", action_is(ErrorAction::Relogin)},
      {"none", with_action(R"("none")"), "", action_is(ErrorAction::None)},
      {"retry", with_action(R"("retry")"), "", action_is(ErrorAction::Retry)},
      {"update_app", with_action(R"("update_app")"), "", action_is(ErrorAction::UpdateApp)},
      {"contact_admin", with_action(R"("contact_admin")"), "",
       action_is(ErrorAction::ContactAdmin)},
      {"other case", with_action(R"("Relogin")"), "", unrecognised},
      {"trailing blank", with_action(R"("relogin ")"), "", unrecognised},
      {"missing letters", with_action(R"("relog")"), "", unrecognised},
      {"extra letters", with_action(R"("reloginx")"), "", unrecognised},
      {"empty text", with_action(R"("")"), "", unrecognised},
      {"a future action", with_action(R"("wipe_device")"), "", unrecognised},
      {"one-key object form", with_action(R"({"retry":null})"), "", action_is(ErrorAction::Retry)},
      {"one-key object form, unknown name", with_action(R"({"later":null})"), "", unrecognised},
      {"null action is not set", with_action("null"), "",
       [](const ErrorDetail& d) { EXPECT_FALSE(d.action.has_value()); }},
      {"null received is not set", R"({"code":"c","message":"m","received":null})", "",
       [](const ErrorDetail& d) { EXPECT_FALSE(d.received.has_value()); }},
      {"a range with start above end reads", R"({"code":"c","message":"m","received":[[9,3]]})", "",
       [](const ErrorDetail& d) {
         // Reading does not compare start with end, so code that subtracts them cannot rely on
         // start being the smaller.
         EXPECT_EQ(d.received, (std::vector<ByteRange>{{9, 3}}));
       }},
      {"an extra key is ignored", R"({"trace_id":"abc","code":"c","message":"m"})", ""},
      {"array form with code and message", R"(["c","m"])", "",
       [](const ErrorDetail& d) { EXPECT_EQ(d.message, "m"); }},
      {"array form with all six", R"(["c","m",5,"retry",null,[]])", "",
       [](const ErrorDetail& d) {
         EXPECT_EQ(d.action, ErrorAction::Retry);
         // An empty list is a set value; an unset field would not compare equal to it. Null, by
         // contrast, leaves received unset.
         EXPECT_EQ(d.received, std::vector<ByteRange>{});
       }},

      {"action a number", with_action("5"), "expected value at line 1 column 36"},
      {"action a boolean", with_action("true"), "expected value at line 1 column 36"},
      {"action an array", with_action(R"(["retry"])"), "expected value at line 1 column 36"},
      {"negative retry time", R"({"code":"c","message":"m","retry_after_s":-5})",
       "invalid value: integer `-5`, expected u64 at line 1 column 44"},
      {"fractional retry time", R"({"code":"c","message":"m","retry_after_s":1.5})",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 45"},
      {"no message", R"({"code":"c"})", "missing field `message` at line 1 column 12"},
      {"neither code nor message", R"({"web_url":"u"})",
       "missing field `code` at line 1 column 15"},
      {"code twice", R"({"code":"a","code":"a","message":"m"})",
       "duplicate field `code` at line 1 column 18"},
      {"a number for code", R"({"code":400})",
       "invalid type: integer `400`, expected a string at line 1 column 11"},
      {"array form with code only", R"(["c"])",
       "invalid length 1, expected struct ErrorDetail with 6 elements at line 1 column 5"},
      {"empty array form", "[]",
       "invalid length 0, expected struct ErrorDetail with 6 elements at line 1 column 2"},
      {"received not a list", R"({"code":"c","message":"m","received":{}})",
       "invalid type: map, expected a sequence at line 1 column 37"},
      {"a range that is a string", R"({"code":"c","message":"m","received":["0-1"]})",
       "invalid type: string \"0-1\", expected struct ByteRange at line 1 column 43"},
      {"a range without end", R"({"code":"c","message":"m","received":[{"start":0}]})",
       "missing field `end` at line 1 column 49"},
      {"a range of one number", R"({"code":"c","message":"m","received":[[0]]})",
       "invalid length 1, expected struct ByteRange with 2 elements at line 1 column 41"},
      {"a range with start twice",
       R"({"code":"c","message":"m","received":[{"start":0,"start":0}]})",
       "duplicate field `start` at line 1 column 56"},
      {"a string", R"("error")",
       "invalid type: string \"error\", expected struct ErrorDetail at line 1 column 7"},
  };
  test::run_read_cases(cases);
}

// The status is not part of the body and is passed in beside the detail. The shown text puts the
// message first, then code and status in brackets, and the retry time stays reachable through
// detail() though it is not shown.
TEST(ErrorDetailRecords, ReadDetailBecomesAnApiError) {
  ErrorDetail d;
  json::Error err;
  ASSERT_TRUE(json::from_text(R"({"code":"rate_limited","message":"Подождите","retry_after_s":12})",
                              d, err));
  CoreError e = CoreError::api(d, 429);
  EXPECT_EQ(e.display(), "Подождите (rate_limited, HTTP 429)");
  EXPECT_EQ(e.detail().retry_after_s, 12u);
}

}  // namespace
}  // namespace bm::api
