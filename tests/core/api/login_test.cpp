/*
 * Pins the login exchange from both ends: the token request that is written, and the answers and
 * login request lists that are read. A TokenRequest has two texts, the JSON body and a diagnostic
 * form that leaves some fields out. An answer is read as LoginOutcome, which holds either a
 * TokenSet or a LoginStep, decided by the shape of the data since nothing in it names the kind.
 * The table tests for reading go through run_message_cases, and single tests add error places and
 * key order.
 */
#include "api/login.h"

#include <gtest/gtest.h>

#include "api/token_request.h"
#include "core/api/python_keys.h"
#include "core/api/record_cases.h"

namespace bm::api {
namespace {

using test::MessageCase;

// ---- TokenRequest writers ----

struct BodyCase {
  // Shown by SCOPED_TRACE, so that a failure inside the loop names its row.
  const char* name;
  TokenRequest request;
  std::string body;
  // Expected diagnostic text, in which code, code_verifier, device_code, refresh_token and
  // password do not appear.
  std::string diagnostic;
};

// Builds a request from pairs of a member pointer and a text, so that a row lists only what it
// sets. Just the optional text members fit the pointer type; client_id keeps the value the
// constructor gave it. The text must not be null, because a std::string is built from it.
TokenRequest with(
    GrantType g,
    std::initializer_list<std::pair<std::optional<std::string> TokenRequest::*, const char*>>
        fields) {
  TokenRequest r(g);
  // Assigning sets the optional even for "", which the row about empty texts depends on.
  for (const auto& [member, value] : fields) r.*member = value;
  return r;
}

// Fields that are unset are left out of both texts, but an empty one is kept: with code and tenant
// both "", the body has the two keys and the diagnostic text has tenant alone. A field added to
// TokenRequest needs a decision on whether it belongs in the diagnostic text.
TEST(TokenRequestWrite, Table) {
  std::vector<BodyCase> cases = {
      {"password",
       with(GrantType::Password, {{&TokenRequest::login, "ivan"},
                                  {&TokenRequest::password, "pw-secret"},
                                  {&TokenRequest::tenant, "acme"}}),
       R"({"client_id":"izrrzbi-nts","grant_type":"password","login":"ivan","password":"pw-secret","tenant":"acme"})",
       R"({"grant_type":"password","client_id":"izrrzbi-nts","login":"ivan","tenant":"acme"})"},
      {"refresh", with(GrantType::RefreshToken, {{&TokenRequest::refresh_token, "rt-secret"}}),
       R"({"client_id":"izrrzbi-nts","grant_type":"refresh_token","refresh_token":"rt-secret"})",
       R"({"grant_type":"refresh_token","client_id":"izrrzbi-nts"})"},
      {"bare mfa", TokenRequest(GrantType::Mfa),
       R"({"client_id":"izrrzbi-nts","grant_type":"mfa"})",
       R"({"grant_type":"mfa","client_id":"izrrzbi-nts"})"},
      {"every field",
       with(GrantType::AuthorizationCode, {{&TokenRequest::code, "c-secret"},
                                           {&TokenRequest::code_verifier, "cv-secret"},
                                           {&TokenRequest::redirect_uri, "http://127.0.0.1:1/cb"},
                                           {&TokenRequest::device_code, "dc-secret"},
                                           {&TokenRequest::refresh_token, "rt-secret"},
                                           {&TokenRequest::login, "l"},
                                           {&TokenRequest::password, "pw-secret"},
                                           {&TokenRequest::tenant, "t"},
                                           {&TokenRequest::device_name, "Телефон \"1\""},
                                           {&TokenRequest::device_kind, "phone"},
                                           {&TokenRequest::challenge, "ch"}}),
       R"({"challenge":"ch","client_id":"izrrzbi-nts","code":"c-secret","code_verifier":"cv-secret",)"
       R"("device_code":"dc-secret","device_kind":"phone","device_name":"Телефон \"1\"",)"
       R"("grant_type":"authorization_code","login":"l","password":"pw-secret",)"
       R"("redirect_uri":"http://127.0.0.1:1/cb","refresh_token":"rt-secret","tenant":"t"})",
       R"({"grant_type":"authorization_code","client_id":"izrrzbi-nts","redirect_uri":"http://127.0.0.1:1/cb",)"
       R"("login":"l","tenant":"t","device_name":"Телефон \"1\"","device_kind":"phone","challenge":"ch"})"},
      {"empty texts are set",
       with(GrantType::PairCode, {{&TokenRequest::code, ""}, {&TokenRequest::tenant, ""}}),
       R"({"client_id":"izrrzbi-nts","code":"","grant_type":"pair_code","tenant":""})",
       R"({"grant_type":"pair_code","client_id":"izrrzbi-nts","tenant":""})"},
      {"device code", with(GrantType::DeviceCode, {{&TokenRequest::device_code, "dc-secret"}}),
       R"({"client_id":"izrrzbi-nts","device_code":"dc-secret","grant_type":"device_code"})",
       R"({"grant_type":"device_code","client_id":"izrrzbi-nts"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json::dump(c.request.to_value()), c.body);
    std::string diag = c.request.diagnostic_text();
    EXPECT_EQ(diag, c.diagnostic);
    // Searches for the values themselves, apart from the comparison above, so this still fails if
    // an expected diagnostic is edited to contain one. The credential values in the rows must come
    // from this list for the search to mean anything.
    for (const char* secret : {"c-secret", "cv-secret", "dc-secret", "rt-secret", "pw-secret"}) {
      EXPECT_EQ(diag.find(secret), std::string::npos) << secret;
    }
  }
}

// The constructor fills in client_id and the grant type; the optional fields start unset, so a new
// request writes just two keys.
TEST(TokenRequestWrite, NewRequestHasTheClientIdAndNothingElse) {
  TokenRequest r(GrantType::Password);
  EXPECT_EQ(r.client_id, "izrrzbi-nts");
  EXPECT_FALSE(r.code || r.code_verifier || r.redirect_uri || r.device_code || r.refresh_token ||
               r.login || r.password || r.tenant || r.device_name || r.device_kind || r.challenge);
}

// The two texts order their keys differently. The body is alphabetical, while the diagnostic text
// has a fixed order of its own starting with grant_type, and it must not be sorted along with the
// body.
TEST(TokenRequestWrite, KeyOrderSeenByPython) {
  TokenRequest r = with(GrantType::Password, {{&TokenRequest::login, "l"},
                                              {&TokenRequest::password, "p"},
                                              {&TokenRequest::tenant, "t"},
                                              {&TokenRequest::challenge, "c"}});
  EXPECT_EQ(test::python_key_orders(json::dump(r.to_value())),
            (test::KeyOrders{
                {"", {"challenge", "client_id", "grant_type", "login", "password", "tenant"}}}));
  EXPECT_EQ(test::python_key_orders(r.diagnostic_text()),
            (test::KeyOrders{{"", {"grant_type", "client_id", "login", "tenant", "challenge"}}}));
}

// ---- LoginStep and LoginOutcome ----

TEST(LoginStepRead, Table) {
  std::vector<MessageCase<LoginStep>> cases = {
      {R"({"step":"mfa","challenge":"c","channel":"sms","hint":"+7***","retry_after_s":30,)"
       R"("url":"u","reason":"r","message":"m","extra":[1,{"a":null}]})",
       "",
       [](const LoginStep& s) {
         EXPECT_EQ(s.step, "mfa");
         EXPECT_EQ(s.challenge, "c");
         EXPECT_EQ(s.channel, "sms");
         EXPECT_EQ(s.hint, "+7***");
         EXPECT_EQ(s.retry_after_s, 30u);
         EXPECT_EQ(s.url, "u");
         EXPECT_EQ(s.reason, "r");
         EXPECT_EQ(s.message, "m");
       }},
      {R"({"step":"mfa","challenge":null,"retry_after_s":null})", "",
       [](const LoginStep& s) {
         // Null and an absent key both leave the field unset.
         EXPECT_FALSE(s.challenge);
         EXPECT_FALSE(s.retry_after_s);
       }},
      {R"(["wait",null,null,null,5])", "",
       [](const LoginStep& s) { EXPECT_EQ(s.retry_after_s, 5u); }},
      {R"(["s"])", "", [](const LoginStep& s) { EXPECT_EQ(s.step, "s"); }},
      {R"([])", "invalid length 0, expected struct LoginStep with 8 elements"},
      {R"({"challenge":"c"})", "missing field `step`"},
      {R"({"step":"a","step":"b"})", "duplicate field `step`"},
      {R"({"step":"a","retry_after_s":"5"})", "invalid type: string \"5\", expected u64"},
      {R"({"step":"a","retry_after_s":-5})", "invalid value: integer `-5`, expected u64"},
  };
  test::run_message_cases(cases);
  // The index is also the slot in the array form; names are matched by exact case, and -1 means
  // unknown.
  EXPECT_EQ(login_step_field("retry_after_s"), 4);
  EXPECT_EQ(login_step_field("Step"), -1);
}

// The token shape is tried first and the step shape second, so a text that fits both is a
// TokenSet. If neither fits, the reasons from the two attempts are replaced by one general
// message: `{"step":"a","retry_after_s":"5"}` does not say that the number was bad. Text that is
// not valid JSON keeps the reader's own message.
TEST(LoginOutcomeRead, Table) {
  const std::string kNoVariant = "data did not match any variant of untagged enum LoginOutcome";
  // Checks only which kind was chosen, not the values in it.
  auto is_tokens = [](const LoginOutcome& o) { EXPECT_TRUE(std::holds_alternative<TokenSet>(o)); };
  std::vector<MessageCase<LoginOutcome>> cases = {
      {R"({"access_token":"a","refresh_token":"r","token_type":"t","expires_in":3600})", "",
       is_tokens},
      // All four token keys win over "step".
      {R"({"step":"mfa","access_token":"a","refresh_token":"r","token_type":"t","expires_in":1})",
       "", is_tokens},
      {R"(["a","r","t",1])", "", is_tokens},
      {R"(["a","r","t",1,null,"ck"])", "",
       [](const LoginOutcome& o) {
         // Must come before std::get, which throws when the variant holds the other kind.
         ASSERT_TRUE(std::holds_alternative<TokenSet>(o));
         // The sixth slot of the token array is cache_key; the null before it is accepted.
         EXPECT_EQ(std::get<TokenSet>(o).cache_key, "ck");
       }},
      {R"({"step":"mfa","challenge":"c1"})", "",
       [](const LoginOutcome& o) {
         ASSERT_TRUE(std::holds_alternative<LoginStep>(o));
         const auto& s = std::get<LoginStep>(o);
         EXPECT_EQ(s.step, "mfa");
         EXPECT_EQ(s.challenge, "c1");
         // Only step and challenge were given, so the other six fields must be unset.
         EXPECT_FALSE(s.channel || s.hint || s.retry_after_s || s.url || s.reason || s.message);
       }},
      // A fraction in expires_in spoils the token shape; with "step" it is a step.
      {R"({"access_token":"a","refresh_token":"r","token_type":"t","expires_in":3600.5,"step":"x"})",
       "", [](const LoginOutcome& o) { EXPECT_TRUE(std::holds_alternative<LoginStep>(o)); }},
      {R"(["only-step"])", "",
       [](const LoginOutcome& o) {
         // One element is too short for the token shape, which needs four, but enough for a step.
         ASSERT_TRUE(std::holds_alternative<LoginStep>(o));
         EXPECT_EQ(std::get<LoginStep>(o).step, "only-step");
       }},
      {R"({"access_token":"a","refresh_token":"r","token_type":"t","expires_in":3600.5})",
       kNoVariant},
      {R"({})", kNoVariant},
      {R"(null)", kNoVariant},
      {R"({"step":"a","retry_after_s":"5"})", kNoVariant},
      // A repeated key spoils each shape it belongs to.
      {R"({"step":"a","step":"b"})", kNoVariant},
      {R"({"step":"a","access_token":"a","access_token":"a","refresh_token":"r","token_type":"t","expires_in":1})",
       "", [](const LoginOutcome& o) { EXPECT_TRUE(std::holds_alternative<LoginStep>(o)); }},
      // Malformed text is the reader's own error.
      {R"({"step":"a")", "EOF while parsing an object"},
      {R"({"step":"a"} 1)", "trailing characters"},
  };
  test::run_message_cases(cases);
}

// Neither shape fits, and this is known only once the whole value has been read. The place is
// therefore the closing brace, the eighth character of the second line, and not the key "a".
TEST(LoginOutcomeRead, NoVariantErrorHasThePlaceAfterTheValue) {
  LoginOutcome o;
  json::Error e;
  ASSERT_FALSE(json::from_text(std::string_view("{\n \"a\": 1}"), o, e));
  EXPECT_EQ(e.describe(),
            "data did not match any variant of untagged enum LoginOutcome at line 2 column 8");
}

// ---- LoginRequest ----

TEST(LoginRequestsRead, Table) {
  std::vector<MessageCase<LoginRequests>> cases = {
      {R"({})", "", [](const LoginRequests& r) { EXPECT_TRUE(r.items.empty()); }},
      {R"({"items":[{"id":"1","code":"42","created_at":"yesterday","expires_at":"2024-05-01T12:00:00Z",)"
       R"("ip":"10.0.0.1","user_agent":"UA"},["2","43","c","e"]],"next_cursor":null})",
       "",
       [](const LoginRequests& r) {
         ASSERT_EQ(r.items.size(), 2u);
         EXPECT_EQ(r.items[0].created_at, "yesterday");  // kept as received
         EXPECT_EQ(r.items[0].expires_at, "2024-05-01T12:00:00Z");
         EXPECT_EQ(r.items[0].ip, "10.0.0.1");
         EXPECT_EQ(r.items[1].id, "2");
         // The four-element array ends before ip and user_agent, which leaves them unset.
         EXPECT_FALSE(r.items[1].ip);
         EXPECT_FALSE(r.items[1].user_agent);
       }},
      {R"({"items":null})", "invalid type: null, expected a sequence"},
      {R"({"items":{}})", "invalid type: map, expected a sequence"},
      {R"({"items":[1]})", "invalid type: integer `1`, expected struct LoginRequest"},
      {R"({"items":[{"id":"1","code":"c","expires_at":"e"}]})", "missing field `created_at`"},
      {R"({"items":[{}]})", "missing field `id`"},
      {R"({"items":[["1","c","c"]]})",
       "invalid length 3, expected struct LoginRequest with 6 elements"},
      {R"({"items":[],"items":[]})", "duplicate field `items`"},
  };
  test::run_message_cases(cases);
}

// The writer gives a bare array, not the object with "items" that the reader takes, so its output
// cannot be read back as LoginRequests. Unset ip and user_agent are written as null, which keeps
// the same six keys in both entries.
TEST(LoginRequestsWrite, AllSixKeysWithNulls) {
  std::vector<LoginRequest> list = {{"1", "42", "c", "e", std::nullopt, std::nullopt},
                                    {"2", "43", "c2", "e2", std::string("::1"), std::string("UA")}};
  std::string text = json::dump(login_requests_to_value(list));
  EXPECT_EQ(
      text,
      R"([{"code":"42","created_at":"c","expires_at":"e","id":"1","ip":null,"user_agent":null},)"
      R"({"code":"43","created_at":"c2","expires_at":"e2","id":"2","ip":"::1","user_agent":"UA"}])");
  std::vector<std::string> order = {"code", "created_at", "expires_at", "id", "ip", "user_agent"};
  // The outermost value is an array and has no keys, so the map holds just the two entries, under
  // their index paths.
  EXPECT_EQ(test::python_key_orders(text), (test::KeyOrders{{"/0", order}, {"/1", order}}));
}

}  // namespace
}  // namespace bm::api
