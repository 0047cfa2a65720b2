// The HTTP configuration every client of an instance is built with.

#include <gtest/gtest.h>

#include "core/support/client_fixture.h"
#include "core/support/files.h"
#include "core/support/service_hooks.h"
#include "core/support/temp_dir.h"

namespace bm::test {
namespace {

namespace fs = std::filesystem;
using test::MemorySecretStore;
using test::TempDir;
using test::write_file;

// The proxy as text: "system", "none", "url <address>" with " user:password"
// when credentials are sent.
std::string describe(const transport::ProxyMode& p) {
  // The three forms are alternatives of one variant; after the first two are ruled out, std::get
  // for the address would throw on anything else.
  if (std::holds_alternative<transport::ProxyMode::System>(p.mode)) return "system";
  if (std::holds_alternative<transport::ProxyMode::None>(p.mode)) return "none";
  const auto& url = std::get<transport::ProxyMode::Url>(p.mode);
  std::string out = "url " + url.url;
  // Credentials without a password still print the colon, so "u:" in the table means a user with
  // an empty password, while no suffix means no credentials at all.
  if (url.credentials) out += " " + url.credentials->user + ":" + url.credentials->password;
  return out;
}

TEST(ProxyConfig, Table) {
  struct Row {
    const char* proxy;     // the settings' "proxy" object
    const char* password;  // "proxy-password", or null for none
    bool store_fails;
    std::string want;
  };
  // The address counts only when mode is exactly "manual" in lower case; a missing or empty
  // address falls back to "system". Credentials need a non-empty user, and a password that is
  // missing or cannot be read becomes empty instead of failing the call.
  const std::vector<Row> rows = {
      {R"({})", nullptr, false, "system"},
      {R"({"mode": "system", "url": "http://p:3128"})", nullptr, false, "system"},
      {R"({"mode": "none", "url": "http://p:3128", "user": "u"})", "pw", false, "none"},
      {R"({"mode": "manual", "url": "http://p:3128"})", "pw", false, "url http://p:3128"},
      {R"({"mode": "manual", "url": "http://p:3128", "user": "u"})", "pw", false,
       "url http://p:3128 u:pw"},
      {R"({"mode": "manual", "url": "http://p:3128", "user": "u"})", nullptr, false,
       "url http://p:3128 u:"},
      {R"({"mode": "manual", "url": "http://p:3128", "user": "u"})", "pw", true,
       "url http://p:3128 u:"},
      {R"({"mode": "manual", "url": "http://p:3128", "user": ""})", "pw", false,
       "url http://p:3128"},
      {R"({"mode": "manual"})", "pw", false, "system"},
      {R"({"mode": "manual", "url": ""})", "pw", false, "system"},
      {R"({"mode": "Manual", "url": "http://p:3128"})", "pw", false, "system"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.proxy);
    TempDir tmp;
    fs::path dir = tmp.path() / "inst";
    fs::create_directories(dir);
    write_file(dir / "settings.json", std::string(R"({"proxy": )") + row.proxy + "}");
    auto store = std::make_shared<MemorySecretStore>();
    auto svc = open(params(dir, store, true));
    ASSERT_TRUE(svc) << svc.error().display();
    // The password and the read failure are set after the service is open, so they act on the read
    // made by proxy_config() and not on those made during the start.
    if (row.password != nullptr) store->values["proxy-password"] = row.password;
    store->fail_get = row.store_fails;
    auto config = run((*svc)->proxy_config());
    EXPECT_EQ(describe(config.proxy), row.want);
    // The proxy settings leave these three unset whichever row is used.
    EXPECT_FALSE(config.user_agent);
    EXPECT_FALSE(config.connect_timeout);
    EXPECT_FALSE(config.timeout);
  }
}

TEST(ProxyConfig, CertificatesOfTheInstanceThenOfTheStorage) {
  TempDir tmp;
  fs::path dir = tmp.path() / "inst";
  fs::create_directories(dir);
  write_file(dir / "settings.json", R"({"ca_pem": ["A", "B"]})");
  auto svc = open(params(dir, std::make_shared<MemorySecretStore>(), true));
  ASSERT_TRUE(svc);
  EXPECT_EQ(run((*svc)->proxy_config()).ca_certs, (std::vector<std::string>{"A", "B"}));
  StorageConfig with{"s1", "https://one.example", {}, {}, "C", {}};
  // The storage's certificate goes after those of the instance, so the order is A, B, C.
  EXPECT_EQ(run((*svc)->proxy_config(&with)).ca_certs, (std::vector<std::string>{"A", "B", "C"}));
  StorageConfig without{"s2", "https://two.example", {}, {}, {}, {}};
  // Asking again for a storage without a certificate gives A, B: the C of the previous call was
  // added to that call's result and not to the instance's own list.
  EXPECT_EQ(run((*svc)->proxy_config(&without)).ca_certs, (std::vector<std::string>{"A", "B"}));
}

}  // namespace
}  // namespace bm::test
