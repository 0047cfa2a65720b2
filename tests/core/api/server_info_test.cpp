/*
 * Checks how the server info and profile records are read from JSON text, and how login methods
 * are written back to it. The reading tests build a table of MessageCase rows and pass it to
 * run_message_cases, which expects either a successful read followed by the row's check, or an
 * exact error message without its place. Server info rows can take their text from info(), which
 * supplies the two required keys. The writing test compares the whole text first, then has Python
 * confirm the key order.
 */
#include "api/server_info.h"

#include <gtest/gtest.h>

#include "core/api/python_keys.h"
#include "core/api/record_cases.h"

namespace bm::api {
namespace {

using test::MessageCase;

// Appends rest to the two required keys, so a row spells out just the keys it is about. An empty
// rest adds no comma: info("") gives {"product":"x","server_version":"1"}. rest has to be bare
// key/value pairs without outer braces; passing product again is how the duplicate field row is
// made.
std::string info(const std::string& rest) {
  return R"({"product":"x","server_version":"1")" + (rest.empty() ? "" : "," + rest) + "}";
}

TEST(ServerInfoRead, Table) {
  // Rows with an empty error must read; the others must fail with exactly that message and leave
  // out the check, which would not be called for them.
  std::vector<MessageCase<ServerInfo>> cases = {
      {info(""), "",
       [](const ServerInfo& s) {
         EXPECT_EQ(s.product, "x");
         EXPECT_EQ(s.server_version, "1");
         EXPECT_FALSE(s.mcp);
         // An absent list key leaves an empty vector, while an explicit null is refused: see the
         // rows expecting "invalid type: null, expected a sequence".
         EXPECT_TRUE(s.api_versions.empty());
         EXPECT_FALSE(s.min_app_version);
         EXPECT_TRUE(s.tenants.empty());
         EXPECT_FALSE(s.login.browser || s.login.device_code || s.login.authorize_url ||
                      s.login.tenant_required || s.login.password);
         EXPECT_TRUE(s.login.device_code_for.empty());
         EXPECT_TRUE(s.login.methods.empty());
         EXPECT_FALSE(s.branding);
         EXPECT_FALSE(s.client_update);
         EXPECT_FALSE(s.tls);
         EXPECT_FALSE(s.contract_version);
       }},
      {info(
           R"("mcp":{"b":1,"a":[-1,1.0,18446744073709551615]},"api_versions":["v1","v2"],)"
           R"("min_app_version":"0.9","tenants":[{"host":"h","title":"T"},["h2","T2"],[]],)"
           R"("login":{"browser":true,"device_code":false,"authorize_url":"https://a","tenant_required":null,)"
           R"("device_code_for":["tv"],"methods":[{"kind":"sso","id":"corp","title":"Corp","sources":["ad"],)"
           R"("for":["web"]},["password"]]},"branding":{"title":"Org","color":"#112233"},)"
           R"("client_update":{"manifest_url":"https://u/m.json","public_key_ids":["k1"]},)"
           R"("tls":{},"contract_version":"3","later":{"x":[1]})"),
       "",
       [](const ServerInfo& s) {
         // ASSERT returns from this lambda alone, so it guards the dereference below while the
         // remaining rows of the table still run.
         ASSERT_TRUE(s.mcp);
         // Numbers keep their JSON form, object keys come out sorted.
         EXPECT_EQ(json::dump(*s.mcp), R"({"a":[-1,1.0,18446744073709551615],"b":1})");
         EXPECT_EQ(s.api_versions, (std::vector<std::string>{"v1", "v2"}));
         // The three tenants cover three forms: an object, the array ["h2","T2"] filled by
         // position, and an empty array that leaves both host and title unset.
         ASSERT_EQ(s.tenants.size(), 3u);
         EXPECT_EQ(s.tenants[1].host, "h2");
         EXPECT_EQ(s.tenants[1].title, "T2");
         EXPECT_FALSE(s.tenants[2].host || s.tenants[2].title);
         EXPECT_EQ(s.login.browser, true);
         EXPECT_EQ(s.login.device_code, false);
         EXPECT_FALSE(s.login.tenant_required);
         EXPECT_FALSE(s.login.password);
         EXPECT_EQ(s.login.authorize_url, "https://a");
         ASSERT_EQ(s.login.methods.size(), 2u);
         // The JSON key is "for"; the member has a trailing underscore because for is a C++
         // keyword.
         EXPECT_EQ(s.login.methods[0].for_, (std::vector<std::string>{"web"}));
         // This method was given as ["password"], so a single array value lands in kind and the
         // rest may be missing.
         EXPECT_EQ(s.login.methods[1].kind, "password");
         ASSERT_TRUE(s.branding);
         EXPECT_EQ(s.branding->title, "Org");
         EXPECT_EQ(s.client_update->public_key_ids, (std::vector<std::string>{"k1"}));
         ASSERT_TRUE(s.tls);
         EXPECT_FALSE(s.tls->tofu_allowed);
         // The text ends with a key named "later" that the record does not have; reading must skip
         // its nested value and still succeed.
         EXPECT_EQ(s.contract_version, "3");
       }},
      {info(
           R"("mcp":null,"min_app_version":null,"branding":null,"client_update":null,"tls":null,"contract_version":null)"),
       "",
       [](const ServerInfo& s) {
         // Null counts as not set for these six keys. For mcp this means no value at all rather
         // than a stored JSON null, although it accepts other JSON such as the bare 7 in the next
         // row.
         EXPECT_FALSE(s.mcp || s.min_app_version || s.branding || s.client_update || s.tls ||
                      s.contract_version);
       }},
      {info(R"("mcp":7)"), "", [](const ServerInfo& s) { EXPECT_EQ(json::dump(*s.mcp), "7"); }},
      {info(R"("login":[],"client_update":[],"tls":[true])"), "",
       [](const ServerInfo& s) {
         EXPECT_TRUE(s.login.methods.empty());
         // An empty array still makes the record present, with nothing set in it; null would have
         // left client_update unset.
         ASSERT_TRUE(s.client_update);
         EXPECT_FALSE(s.client_update->manifest_url);
         EXPECT_EQ(s.tls->tofu_allowed, true);
       }},
      {info(R"("login":{"password":null})"), "",
       [](const ServerInfo& s) { EXPECT_FALSE(s.login.password); }},
      {info(R"("login":{"password":false})"), "",
       [](const ServerInfo& s) { EXPECT_EQ(s.login.password, false); }},
      {R"(["x","1"])", "", [](const ServerInfo& s) { EXPECT_EQ(s.server_version, "1"); }},
      {R"(["x","1",null,["v"],null,[],{},null,null,null,"c"])", "",
       [](const ServerInfo& s) {
         // The array form goes by position: ["v"] is the fourth value and "c" the eleventh and
         // last. Two values are enough, one is an invalid length, and a twelfth gives "trailing
         // characters".
         EXPECT_EQ(s.api_versions.size(), 1u);
         EXPECT_EQ(s.contract_version, "c");
       }},
      {R"(["x"])", "invalid length 1, expected struct ServerInfo with 11 elements"},
      {R"([])", "invalid length 0, expected struct ServerInfo with 11 elements"},
      {R"(["x","1",null,[],null,[],{},null,null,null,null,null])", "trailing characters"},
      {R"({"product":"x"})", "missing field `server_version`"},
      {R"({})", "missing field `product`"},
      {R"({"Product":"x","server_version":"1"})", "missing field `product`"},
      {info(R"("product":"y")"), "duplicate field `product`"},
      {info(R"("tenants":null)"), "invalid type: null, expected a sequence"},
      {info(R"("api_versions":null)"), "invalid type: null, expected a sequence"},
      {info(R"("login":null)"), "invalid type: null, expected struct LoginMethods"},
      {info(R"("login":{"methods":null})"), "invalid type: null, expected a sequence"},
      {info(R"("login":{"device_code_for":null})"), "invalid type: null, expected a sequence"},
      {info(R"("login":{"methods":[{"id":"x"}]})"), "missing field `kind`"},
      {info(R"("login":{"methods":[{"kind":"k","sources":null}]})"),
       "invalid type: null, expected a sequence"},
      {info(R"("login":{"methods":[{"kind":"k","for":"web"}]})"),
       "invalid type: string \"web\", expected a sequence"},
      {info(R"("client_update":{"public_key_ids":null})"),
       "invalid type: null, expected a sequence"},
      {info(R"("tenants":[1])"), "invalid type: integer `1`, expected struct Tenant"},
      {info(R"("branding":{"title":1})"), "invalid type: integer `1`, expected a string"},
      {R"({"product":1,"server_version":"1"})", "invalid type: integer `1`, expected a string"},
      {R"("x")", "invalid type: string \"x\", expected struct ServerInfo"},
  };
  // The row's text serves as the trace, since message rows have no name.
  test::run_message_cases(cases);
}

// Changes the source at three depths after copying: inside the JSON tree, in a list element and in
// an optional record. Storage shared between the two objects would show up in the copy.
TEST(ServerInfoRead, CopiesAreDeep) {
  ServerInfo s;
  json::Error e;
  ASSERT_TRUE(json::from_text(
      info(R"("mcp":{"a":[1]},"login":{"methods":[{"kind":"sso"}]},"branding":{"title":"T"})"), s,
      e));
  // The copy has to be taken before the changes below, or there would be nothing to tell apart.
  ServerInfo copy = s;
  // Turns the source's {"a":[1]} into {"a":[1,2]}; the copy must still dump the former.
  s.mcp->at("a").push_back(2);
  s.login.methods[0].kind = "changed";
  s.branding->title = "U";
  EXPECT_EQ(json::dump(*copy.mcp), R"({"a":[1]})");
  EXPECT_EQ(copy.login.methods[0].kind, "sso");
  EXPECT_EQ(copy.branding->title, "T");
}

TEST(MeRead, Table) {
  // No key of this record is required, so both {} and [] read. The array form takes up to seven
  // values; the row with eight fails.
  std::vector<MessageCase<Me>> cases = {
      {R"({})", "",
       [](const Me& m) {
         EXPECT_FALSE(m.user_id || m.login || m.display_name || m.email || m.tenant || m.has_2fa ||
                      m.avatar_url);
       }},
      {R"({"user_id":"u","login":"l","display_name":"Иван","email":"e","tenant":"t","has_2fa":true,)"
       R"("avatar_url":"a","roles":["x"]})",
       "",
       [](const Me& m) {
         // Non-ASCII text comes through unchanged, and the unlisted "roles" key is ignored.
         EXPECT_EQ(m.display_name, "Иван");
         EXPECT_EQ(m.has_2fa, true);
         EXPECT_EQ(m.avatar_url, "a");
       }},
      {R"({"has_2fa":null})", "", [](const Me& m) { EXPECT_FALSE(m.has_2fa); }},
      {R"(["u","l"])", "", [](const Me& m) { EXPECT_EQ(m.login, "l"); }},
      {R"([])", "", [](const Me& m) { EXPECT_FALSE(m.user_id); }},
      {R"(["u",null,null,null,null,null,null,null])", "trailing characters"},
      {R"({"user_id":42})", "invalid type: integer `42`, expected a string"},
      {R"({"login":"a","login":"b"})", "duplicate field `login`"},
      {R"(null)", "invalid type: null, expected struct Me"},
  };
  test::run_message_cases(cases);
}

TEST(LoginMethodWrite, AllFiveKeys) {
  // Values go in member order: kind, id, title, sources, for_. The first method leaves everything
  // but kind empty, to show that unset texts are written as null and empty lists as [] instead of
  // being dropped.
  std::vector<LoginMethod> methods = {
      {"password", std::nullopt, std::nullopt, {}, {}},
      {"sso", std::string("corp"), std::string("Вход"), {"ad"}, {"web", "app"}}};
  std::string text = json::dump(login_methods_to_value(methods));
  EXPECT_EQ(text,
            R"([{"for":[],"id":null,"kind":"password","sources":[],"title":null},)"
            R"({"for":["web","app"],"id":"corp","kind":"sso","sources":["ad"],"title":"Вход"}])");
  std::vector<std::string> order = {"for", "id", "kind", "sources", "title"};
  // The top of the text is an array, so Python reports the two objects under "/0" and "/1" and
  // there is no "" entry. Comparing whole maps also catches an extra or missing object.
  EXPECT_EQ(test::python_key_orders(text), (test::KeyOrders{{"/0", order}, {"/1", order}}));
}

}  // namespace
}  // namespace bm::api
