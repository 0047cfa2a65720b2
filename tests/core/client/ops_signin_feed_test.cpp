// The token call's two kinds of answer, the masked debug line of a token
// request, and the change feed's query, time limit and page reading; all over
// the scripted transport, which shows each request's time limit.

#include <gtest/gtest.h>

#include "client/ops/changes.h"
#include "client/ops/server.h"
#include "client/ops/sign_in.h"
#include "core/support/client_fixture.h"
#include "log/log.h"

namespace bm::client {

using namespace bm::test;
namespace {

using Kind = CoreError::Kind;

// The login used by several tests; the debug line test searches its output for this very password.
api::TokenRequest password_request() {
  api::TokenRequest r(api::GrantType::Password);
  r.login = "ivan";
  r.password = "s3cret";
  return r;
}

// Checks that a login answer reads as tokens or as a next step, and that only tokens sign the
// client in. Tokens win when both are present: the body with "step":"mfa" and a full token set
// must give a TokenSet.
TEST(OpsLogin, TheAnswerIsTokensOrANextStep) {
  struct Case {
    const char* name;
    const char* body;
    const char* outcome;  // "tokens", "step X", or the Contract text
  };
  // The fractional expiry (3600.5) and the retry delay given as text fit neither form, so both
  // must end in the same error text. The null outcome of the empty body means that only the error
  // kind is compared.
  const Case cases[] = {
      {"tokens",
       R"({"access_token":"a","refresh_token":"r","token_type":"Bearer","expires_in":3600})",
       "tokens"},
      {"step only", R"({"step":"mfa"})", "step mfa"},
      {"tokens beside a step",
       R"({"step":"mfa","access_token":"a","refresh_token":"r","token_type":"Bearer","expires_in":1})",
       "tokens"},
      {"fractional expiry",
       R"({"access_token":"a","refresh_token":"r","token_type":"Bearer","expires_in":3600.5})",
       "data did not match any variant of untagged enum LoginOutcome"},
      {"retry_after_s as text", R"({"step":"wait","retry_after_s":"5"})",
       "data did not match any variant of untagged enum LoginOutcome"},
      {"empty body", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case, so a sign-in kept by one case cannot satisfy or spoil the
    // checks of the next.
    Fixture f;
    f.transport->token.push_back(ok(c.body));
    auto got = run(login(*f.client, password_request()));
    if (c.outcome == nullptr) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind(), Kind::Contract);
      continue;
    }
    std::string want = c.outcome;
    if (want == "tokens") {
      ASSERT_TRUE(got) << got.error().display();
      EXPECT_TRUE(std::holds_alternative<api::TokenSet>(got.value()));
      // Tokens are not just returned: the client must count as signed in and the secret store must
      // hold an entry for them.
      EXPECT_TRUE(f.signed_in());
      EXPECT_TRUE(f.secrets->values.count(kSecretKey));
    } else if (want.rfind("step ", 0) == 0) {
      // The first five characters, "step ", are the marker, so "step mfa" expects the step "mfa".
      // A next step must leave the client signed out.
      ASSERT_TRUE(got) << got.error().display();
      EXPECT_EQ(std::get<api::LoginStep>(got.value()).step, want.substr(5));
      EXPECT_FALSE(f.signed_in());
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind(), Kind::Contract);
      // Only the start of the text is compared, so the error may go on with further detail.
      EXPECT_EQ(got.error().text().rfind(want, 0), 0u) << got.error().text();
      EXPECT_FALSE(f.signed_in());
    }
  }
}

TEST(OpsLogin, ARejectedTokenRequestIsNeitherRenewedNorResent) {
  Fixture f;
  // A sign-in is held beforehand, so there is something the client could wrongly renew or drop
  // when the login gets its 401.
  f.sign_in(3600);
  f.transport->token.push_back(error_answer(401, "token_expired"));
  auto got = run(login(*f.client, password_request()));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().http_status(), 401);
  // One token request in total means neither a refresh nor a second try followed the rejection.
  EXPECT_EQ(f.transport->token_requests(), 1u);
  EXPECT_TRUE(f.signed_in());  // the held sign-in is not touched
  auto sent = f.transport->sent();
  // The login goes out without the held access token, even though the client has one.
  EXPECT_FALSE(sent[0].header("Authorization").has_value());
}

// Set secrets appear as a placeholder, harmless fields such as the redirect address and tenant
// appear in full, and unset fields do not appear. The whole line is compared, so the alphabetical
// key order counts as well.
TEST(OpsLogin, TheDebugLineHidesEverySecretThatIsSet) {
  api::TokenRequest r(api::GrantType::AuthorizationCode);
  r.code = "c0de";
  r.code_verifier = "verif";
  r.redirect_uri = "http://127.0.0.1:5000/cb";
  r.tenant = "t1";
  std::string line = masked_token_request(r);
  EXPECT_EQ(
      line,
      R"({"client_id":"izrrzbi-nts","code":"<скрыто>","code_verifier":"<скрыто>",)"
      R"("grant_type":"authorization_code","redirect_uri":"http://127.0.0.1:5000/cb","tenant":"t1"})");
  std::string with_password = masked_token_request(password_request());
  EXPECT_EQ(with_password.find("s3cret"), std::string::npos);
  EXPECT_NE(with_password.find(R"("password":"<скрыто>")"), std::string::npos);
  EXPECT_EQ(with_password.find("refresh_token"), std::string::npos);  // absent stays absent
}

// The second check reads the token back from the client, which shows that the exchange stored the
// set and did not merely return it.
TEST(OpsLogin, ExchangeGrantKeepsTheTokens) {
  Fixture f;
  f.transport->token.push_back(token_answer(7));
  api::TokenRequest r(api::GrantType::DeviceCode);
  r.device_code = "dc";
  auto got = run(exchange_grant(*f.client, r));
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->access_token, "access-7");
  EXPECT_EQ(run(f.client->tokens())->set.access_token, "access-7");
}

// A tenant that is present but empty still goes out, as "tenant=". The answer lacks api_versions,
// which must read as an empty list and not as an error.
TEST(OpsServer, ServerInfoNeedsNoSignInAndSendsNoToken) {
  Fixture f;
  f.transport->api.push_back(ok(R"({"product":"x","server_version":"1"})"));
  auto got = run(server_info(*f.client, std::optional<std::string>("")));
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_TRUE(got->api_versions.empty());
  auto sent = f.transport->api_requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].url, "https://drive.example/api/client/v1/server-info?tenant=");
  EXPECT_FALSE(sent[0].header("Authorization").has_value());
  EXPECT_EQ(f.transport->token_requests(), 0u);
}

// The missing sign-in is noticed before anything is sent; the log checked here covers token and
// API requests alike.
TEST(OpsServer, MeWithoutASignInSendsNothing) {
  Fixture f;
  auto got = run(me(*f.client));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), Kind::NotLoggedIn);
  EXPECT_TRUE(f.transport->sent().empty());
}

// The wait is capped at 60 seconds, and the time limit is 30 seconds plus the capped wait: 0 gives
// 30, 45 gives 75, and 61 gives 60 and so 90. The largest uint64_t also gives 90, so the cap must
// come before the addition, which would otherwise overflow.
TEST(OpsFeed, QueryAndTimeLimitFollowTheWait) {
  struct Case {
    std::optional<std::string> cursor;
    uint64_t wait;
    std::optional<uint32_t> limit;
    const char* query;
    int timeout_s;
  };
  // An absent cursor or limit is left out, but an empty cursor and a limit of 0 are sent. A wait
  // of 0 is left out too. In the cursor "a b&c=d" the space becomes "+" and the separators are
  // percent-encoded, so it stays one value.
  const Case cases[] = {
      {std::nullopt, 0, std::nullopt, "", 30},
      {std::string(), 0, std::nullopt, "cursor=", 30},
      {std::string("a b&c=d"), 45, std::nullopt, "cursor=a+b%26c%3Dd&wait=45", 75},
      {std::string("k"), 61, 0, "cursor=k&wait=60&limit=0", 90},
      {std::nullopt, 600, 200, "wait=60&limit=200", 90},
      {std::nullopt, UINT64_MAX, std::nullopt, "wait=60", 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    Fixture f;
    f.sign_in(3600);
    f.transport->api.push_back(ok(R"({"cursor":"n","reset":false})"));
    auto got = run(changes(*f.client, c.cursor, c.wait, c.limit));
    ASSERT_TRUE(got) << got.error().display();
    auto sent = f.transport->api_requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "GET");
    // The question mark stays even when no parameter follows it, as in the first case.
    EXPECT_EQ(sent[0].url, std::string("https://drive.example/api/client/v1/changes?") + c.query);
    EXPECT_EQ(sent[0].timeout, std::chrono::milliseconds(c.timeout_s * 1000));
    // Only a request that waits goes on the long polls' own connection.
    EXPECT_EQ(sent[0].long_poll, c.wait > 0);
  }
}

// A page may name its list "changes" or "items" but not both, and may omit it, which reads as no
// changes. The cursor and reset fields are required, with the cursor reported first when both are
// missing. A null has_more reads the same as an absent one.
TEST(OpsFeed, PagesAreReadStrictly) {
  struct Case {
    const char* name;
    const char* body;
    const char* result;  // "n changes" or the start of the Contract text
  };
  const Case cases[] = {
      {"cursor and reset only", R"({"cursor":"c","reset":false})", "0 changes, has_more absent"},
      {"under changes",
       R"({"changes":[{"cursor":"1","op":"created"}],"cursor":"c","reset":true,"has_more":null})",
       "1 changes, has_more absent"},
      {"under items",
       R"({"items":[{"cursor":"1","op":"created"}],"cursor":"c","reset":true,"has_more":true})",
       "1 changes, has_more true"},
      {"both names", R"({"changes":[],"items":[],"cursor":"c","reset":false})", "Contract"},
      {"no cursor or reset", R"({"changes":[]})", "Contract: missing field `cursor`"},
      {"no reset", R"({"cursor":"c"})", "Contract: missing field `reset`"},
      {"empty (as a 204)", "", "Contract"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.sign_in(3600);
    f.transport->api.push_back(ok(c.body));
    auto got = run(changes(*f.client, std::nullopt, 0, std::nullopt));
    // Either result becomes one line of text, and the expected text must be its start. A bare
    // "Contract" therefore accepts any error of that kind, while another kind begins with "other:
    // " and matches no case.
    std::string reading;
    if (got) {
      reading = std::to_string(got->changes.size()) + " changes, has_more " +
                (got->has_more ? (*got->has_more ? "true" : "false") : "absent");
    } else {
      reading =
          (got.error().kind() == Kind::Contract ? "Contract: " : "other: ") + got.error().text();
    }
    EXPECT_EQ(reading.rfind(c.result, 0), 0u) << reading;
  }
}

}  // namespace
}  // namespace bm::client
