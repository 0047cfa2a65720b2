// The network commands change what the next request does: proxy_set rebuilds
// every storage's client, so the next request goes through the new proxy or
// directly; ca_add makes an organisation CA trusted for the next request
// (its dry run does not) and ca_remove withdraws it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/commands/cmd_rows.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "core/support/tinyproxy.h"

namespace bm::test {
namespace {

using Json = nlohmann::json;

using bm::test::Tinyproxy;

// Sets or clears an environment variable for the test's lifetime.
class EnvVar {
 public:
  // The old value has to be read before the new one is set, or the destructor would have nothing
  // to go back to. Passing std::nullopt removes the variable.
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    // Copies the text, because the pointer from getenv may stop being valid once the variable is
    // changed.
    if (const char* v = std::getenv(name)) saved_ = v;
    set(value);
  }
  // Puts the old value back, or removes the variable if it was not set before. Objects on the
  // stack are destroyed in reverse order, so nested changes to one name unwind correctly.
  ~EnvVar() { set(saved_); }

 private:
  void set(const std::optional<std::string>& v) {
    if (v) {
      ::setenv(name_, v->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  // Only the pointer is kept, so the name must outlive the object; the string literals used below
  // do.
  const char* name_;
  // Empty means the variable was not set, which is different from being set to the empty string.
  std::optional<std::string> saved_;
};

// Whether the one request of the last row came through tinyproxy (it adds Via).
bool through_proxy(InstanceFixture& d) {
  // This check does not stop the function, so the next line guards against an empty list itself.
  EXPECT_EQ(d.last_sent.size(), 1u);
  return !d.last_sent.empty() && d.last_sent[0].header("Via").has_value();
}

TEST(CmdNetwork, ProxySetRebuildsEveryClient) {
  // Declared before the proxy that uses its path, so the directory is destroyed after the proxy.
  test::TempDir dir;
  Tinyproxy proxy(dir.path().string());
  ASSERT_TRUE(proxy.ok()) << "tinyproxy did not start";
  // The system's proxy is the environment's: tinyproxy, for every address.
  EnvVar http_proxy("http_proxy", proxy.url());
  // Both spellings are cleared, since an exception list inherited from the machine could send the
  // devserver's requests past the proxy.
  EnvVar no_proxy("no_proxy", std::nullopt);
  EnvVar no_proxy_upper("NO_PROXY", std::nullopt);
  // Two storages are needed to show that a change reaches both clients. The mode starts as none
  // although http_proxy is already set, so the first row also shows that the environment is
  // ignored in that mode.
  InstanceFixture d(nullptr, {StorageSeed{"main"}, StorageSeed{"second"}},
                    Json{{"proxy", {{"mode", "none"}, {"url", nullptr}, {"user", nullptr}}}});
  ASSERT_TRUE(d.ok()) << d.error();

  const std::string children = "GET /api/client/v1/nodes/{/}/children?";
  // tinyproxy passes the target on without the empty query mark.
  const std::string proxied = "GET /api/client/v1/nodes/{/}/children";
  auto list = [](const char* key) {
    return Json{{"cmd", "list_children"}, {"folder_id", "{/}"}, {"storage_key", key}};
  };
  auto via = [](bool expected) {
    // expected is captured by value, because this callback runs long after via has returned.
    return [expected](InstanceFixture& d, const std::string& reply) {
      EXPECT_EQ(Json::parse(reply)["ok"], true) << reply;
      EXPECT_EQ(through_proxy(d), expected);
    };
  };
  // Each proxy_set is followed by listings that show its effect, so the rows only make sense in
  // this order. The mode goes from none to manual, none and system, and the refused manual at the
  // end must leave system in force.
  std::vector<Row> rows = {
      {"started without a proxy", list("main"), {children}, "", {}, via(false)},
      {"proxy_set manual",
       {{"cmd", "proxy_set"}, {"mode", "manual"}, {"url", proxy.url()}},
       {},
       "",
       {},
       [&](InstanceFixture&, const std::string& reply) {
         // proxy is captured by reference, which holds because the rows are run before this scope
         // ends.
         EXPECT_EQ(Json::parse(reply)["result"]["proxy_url"], proxy.url());
       }},
      {"the next request goes through the proxy", list("main"), {proxied}, "", {}, via(true)},
      {"so does the other storage's", list("second"), {proxied}, "", {}, via(true)},
      {"proxy_set none", {{"cmd", "proxy_set"}, {"mode", "none"}, {"url", proxy.url()}}, {}, ""},
      {"the next request goes directly", list("main"), {children}, "", {}, via(false)},
      {"the other storage's too", list("second"), {children}, "", {}, via(false)},
      {"proxy_set system", {{"cmd", "proxy_set"}, {"mode", "system"}}, {}, ""},
      {"the next request takes the environment's proxy",
       list("main"),
       {proxied},
       "",
       {},
       via(true)},
      {"proxy_set manual without an address is refused and changes nothing",
       {{"cmd", "proxy_set"}, {"mode", "manual"}},
       {},
       message_reply("укажите адрес прокси")},
      {"still the environment's proxy", list("second"), {proxied}, "", {}, via(true)},
  };
  run_rows(d, rows);
}

// A file that cannot be opened gives the empty string and no error, so the caller has to check for
// it.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CmdNetwork, CaAddTrustsTheCertificateForTheNextRequest) {
  // The second storage is reached over TLS. With the proxy mode none, the listings depend only on
  // whether the certificate is trusted.
  InstanceFixture d(nullptr, {StorageSeed{"main"}, StorageSeed{"tls", true}},
                    Json{{"proxy", {{"mode", "none"}, {"url", nullptr}, {"user", nullptr}}}});
  ASSERT_TRUE(d.ok()) << d.error();
  const std::string pem = read_text(d.drive().server().ca_path());
  ASSERT_FALSE(pem.empty());

  auto tls_list = Json{{"cmd", "list_children"}, {"folder_id", "{/}"}, {"storage_key", "tls"}};
  // Checks the failure but not its wording. The empty request list in the rows using it adds that
  // no request reached the server.
  auto refused = [](InstanceFixture&, const std::string& reply) {
    auto r = Json::parse(reply);
    EXPECT_EQ(r["ok"], false) << reply;
  };
  auto listed = [](InstanceFixture&, const std::string& reply) {
    EXPECT_EQ(Json::parse(reply)["ok"], true) << reply;
  };
  const std::string children = "GET /api/client/v1/nodes/{/}/children?";
  // The trust changes step by step: unknown, dry run, added, added again, removed. A listing
  // follows the steps that should or should not change it.
  std::vector<Row> rows = {
      {"the devserver's CA is not trusted at first", tls_list, {}, "", {}, refused},
      {"ca_add with dry_run only checks",
       {{"cmd", "ca_add"}, {"pem", pem}, {"dry_run", true}},
       {},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         auto r = Json::parse(reply)["result"];
         // Exactly two keys: a dry run returns no network settings, as it changed none.
         ASSERT_EQ(r.size(), 2u) << reply;
         EXPECT_EQ(r["dry_run"], true);
         ASSERT_TRUE(r["fingerprint"].is_string());
         EXPECT_EQ(r["fingerprint"].get<std::string>().size(), 95u);
         // The later rows use this fingerprint as {$fp}, so the dry run also has to name the same
         // one as the real addition.
         d.vars["fp"] = r["fingerprint"];
       }},
      {"after the dry run still untrusted", tls_list, {}, "", {}, refused},
      {"ca_add for real",
       {{"cmd", "ca_add"}, {"pem", pem}},
       {},
       "{\"ok\":true,\"result\":{\"fingerprint\":\"{$fp}\",\"network\":{\"ca\":[{\"fingerprint\":"
       "\"{$fp}\"}],"
       "\"proxy_has_password\":false,\"proxy_mode\":\"none\",\"proxy_url\":null,\"proxy_user\":"
       "null,"
       "\"speed_down_kbs\":0,\"speed_up_kbs\":0}}}"},
      {"the next request over TLS is trusted", tls_list, {children}, "", {}, listed},
      {"the same certificate again is stored once",
       {{"cmd", "ca_add"}, {"pem", pem}},
       {},
       "",
       {},
       [](InstanceFixture&, const std::string& reply) {
         EXPECT_EQ(Json::parse(reply)["result"]["network"]["ca"].size(), 1u);
       }},
      {"ca_remove withdraws it",
       {{"cmd", "ca_remove"}, {"fingerprint", "{$fp}"}},
       {},
       "{\"ok\":true,\"result\":{\"ca\":[],\"proxy_has_password\":false,\"proxy_mode\":\"none\","
       "\"proxy_url\":null,\"proxy_user\":null,\"speed_down_kbs\":0,\"speed_up_kbs\":0}}"},
      {"the next request over TLS is refused again", tls_list, {}, "", {}, refused},
      {"the journal has two additions and one removal",
       {{"cmd", "activity"}},
       {},
       "",
       {},
       [](InstanceFixture& d, const std::string& reply) {
         // The newest entry comes first. Adding the same certificate twice is journaled twice
         // although it is stored once, while the dry run and the refused listings leave no entry:
         // two additions and one removal make three.
         auto r = Json::parse(reply)["result"];
         ASSERT_EQ(r.size(), 3u);
         EXPECT_EQ(r[0]["text"], "Убран сертификат организации " + d.vars["fp"]);
         EXPECT_EQ(r[1]["text"], "Добавлен сертификат организации " + d.vars["fp"]);
         EXPECT_EQ(r[2]["text"], "Добавлен сертификат организации " + d.vars["fp"]);
       }},
  };
  run_rows(d, rows);
}

}  // namespace
}  // namespace bm::test
