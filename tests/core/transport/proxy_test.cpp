/*
 * Checks which way a request travels for each proxy mode: taken from the environment, none at all,
 * or an address given by hand, over HTTP, CONNECT and SOCKS5. Test servers and two tinyproxy
 * instances are started once and shared by the suite, while each call builds a transport of its
 * own. The route is read from the outcome: a Via header in the echoed request shows that tinyproxy
 * passed it on, and a proxy address where nothing listens turns any use of it into an error. Tests
 * that depend on proxy variables hold an EnvGuard for their whole length, since the environment
 * belongs to the process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/support/child_process.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "core/support/test_ca.h"
#include "core/support/tinyproxy.h"
#include "transport/http_transport.h"

namespace bm::transport {
namespace {

namespace asio = boost::asio;
using bm::test::run;

// Sets proxy variables for one test and restores the environment after.
class EnvGuard {
 public:
  // Clears all eight spellings before setting the given ones, so a proxy configured on the machine
  // cannot influence the test. Only these eight are restored, so `values` should name no other
  // variable.
  explicit EnvGuard(std::map<std::string, std::string> values) {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      const char* old = std::getenv(name);
      // Copied before unsetenv, because the pointer from getenv need not stay valid once the
      // variable is changed.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      unsetenv(name);
    }
    for (auto& [k, v] : values) setenv(k.c_str(), v.c_str(), 1);
  }
  ~EnvGuard() {
    for (auto& [k, v] : saved_) {
      if (v) {
        setenv(k.c_str(), v->c_str(), 1);
      } else {
        unsetenv(k.c_str());
      }
    }
  }

 private:
  // An empty optional means the variable was not set at all, which differs from one set to an
  // empty string.
  std::map<std::string, std::optional<std::string>> saved_;
};

// What one call came to: `error` when sending failed, with status left at 0, otherwise the status
// and the body as far as it could be read. A refusal by an HTTP proxy is an answer too, so it
// appears as a status.
struct Outcome {
  int status = 0;
  std::string body;
  std::optional<CoreError> error;
  // The Via header that tinyproxy adds, as the server received it.
  std::string via() const {
    // Only a 200 is taken for the echo server's JSON; a 407 page from the proxy, for example,
    // would not parse.
    if (status != 200) return {};
    auto echo = nlohmann::json::parse(body);
    // The echo lists each header as a pair of name and value, and the name is compared with its
    // exact case.
    for (auto& h : echo["headers"]) {
      if (h[0] == "Via") return h[1];
    }
    return {};
  }
};

// The transport is taken by value, so the coroutine keeps it alive across its suspensions even
// when the caller holds no other reference.
asio::awaitable<Outcome> call(std::shared_ptr<HttpTransport> t, std::string url) {
  HttpRequest req;
  req.url = std::move(url);
  Outcome o;
  auto answer = co_await t->send(std::move(req));
  if (!answer.ok()) {
    o.error = std::move(answer).error();
    co_return o;
  }
  o.status = answer->status();
  auto body = co_await answer->read_all();
  if (body.ok()) o.body.assign(body->begin(), body->end());
  co_return o;
}

// Builds a new transport for each call, so no connection made under an earlier proxy setting can
// be reused.
Outcome call_with(const TransportConfig& config, const std::string& url) {
  auto t = make_transport(config);
  // EXPECT, not ASSERT: the ASSERT macros return without a value, which a function returning
  // Outcome cannot do.
  EXPECT_TRUE(t.ok()) << t.error().display();
  return run(call(std::move(t).value(), url));
}

TransportConfig with_proxy(ProxyMode mode) {
  TransportConfig c;
  c.proxy = std::move(mode);
  return c;
}

using bm::test::Tinyproxy;

class ProxyTest : public ::testing::Test {
 protected:
  // Made on the first test: a failure in SetUp fails the test, where one in
  // SetUpTestSuite would only mark the tests as skipped.
  void SetUp() override {
    if (!suite_ready_) {
      SetUpSuite();
      // Set only after SetUpSuite returns, so if it throws, the next test tries again.
      suite_ready_ = true;
    }
    // Checked before every test, not just the first, so each one fails plainly when a proxy is
    // missing.
    ASSERT_TRUE(open_proxy_->ok() && auth_proxy_->ok()) << "tinyproxy did not start";
  }
  static inline bool suite_ready_ = false;
  static void SetUpSuite() {
    // The order matters: the authority's files go into dir_, and the TLS server takes its
    // certificate from ca_.
    dir_ = new bm::test::TempDir();
    ca_ = new bm::test::TestCa(bm::test::make_test_ca(dir_->path().string()));
    server_ = new bm::test::TestServer();
    tls_server_ = new bm::test::TestServer(ca_);
    open_proxy_ = new Tinyproxy(dir_->path().string(), false);
    auth_proxy_ = new Tinyproxy(dir_->path().string(), true);
  }
  static void TearDownTestSuite() {
    // Lets a repeated run in the same process, as with --gtest_repeat, build the suite anew.
    suite_ready_ = false;
    // Deleted in reverse order of creation, so the folder goes last, after the processes started
    // with files in it.
    delete auth_proxy_;
    delete open_proxy_;
    delete tls_server_;
    delete server_;
    delete ca_;
    delete dir_;
  }
  // The port is picked free and then left without a listener, so connecting to this proxy is
  // refused.
  static std::string dead_proxy() {
    return "http://127.0.0.1:" + std::to_string(bm::test::free_port());
  }

  static bm::test::TempDir* dir_;
  static bm::test::TestCa* ca_;
  static bm::test::TestServer* server_;
  static bm::test::TestServer* tls_server_;
  static Tinyproxy* open_proxy_;
  static Tinyproxy* auth_proxy_;
};
bm::test::TempDir* ProxyTest::dir_ = nullptr;
bm::test::TestCa* ProxyTest::ca_ = nullptr;
bm::test::TestServer* ProxyTest::server_ = nullptr;
bm::test::TestServer* ProxyTest::tls_server_ = nullptr;
Tinyproxy* ProxyTest::open_proxy_ = nullptr;
Tinyproxy* ProxyTest::auth_proxy_ = nullptr;

TEST_F(ProxyTest, SystemModeHonoursEnvironment) {
  // The two variables point to different places, so the results show that the URL's scheme selects
  // the variable: http goes through the working proxy, https to the dead one.
  EnvGuard env({{"http_proxy", open_proxy_->url()}, {"HTTPS_PROXY", dead_proxy()}});
  auto plain = call_with(with_proxy(ProxyMode::system()), server_->url("/echo"));
  ASSERT_FALSE(plain.error) << plain.error->display();
  EXPECT_NE(plain.via().find("tinyproxy"), std::string::npos);

  TransportConfig tls = with_proxy(ProxyMode::system());
  // With the authority known, a failure below cannot be put down to the certificate.
  tls.ca_certs = {bm::test::read_file(ca_->ca_pem)};
  auto secure = call_with(tls, tls_server_->url("/status/204"));
  ASSERT_TRUE(secure.error);  // HTTPS_PROXY names a port where nothing listens
  EXPECT_TRUE(secure.error->text().starts_with("не удалось соединиться (")) << secure.error->text();
}

TEST_F(ProxyTest, NoneModeIgnoresEnvironment) {
  // Both schemes are covered: a Via header would betray http_proxy, and the HTTPS call could not
  // succeed through either dead address.
  EnvGuard env({{"http_proxy", open_proxy_->url()},
                {"HTTPS_PROXY", dead_proxy()},
                {"ALL_PROXY", dead_proxy()}});
  auto plain = call_with(with_proxy(ProxyMode::none()), server_->url("/echo"));
  ASSERT_FALSE(plain.error) << plain.error->display();
  EXPECT_EQ(plain.via(), "");

  TransportConfig tls = with_proxy(ProxyMode::none());
  tls.ca_certs = {bm::test::read_file(ca_->ca_pem)};
  auto secure = call_with(tls, tls_server_->url("/status/204"));
  ASSERT_FALSE(secure.error) << secure.error->display();
  EXPECT_EQ(secure.status, 204);
}

TEST_F(ProxyTest, ManualHttpProxyWithBasicAuth) {
  EnvGuard env({{"http_proxy", dead_proxy()}});  // the manual proxy wins over the environment
  ProxyCredentials creds{"proxyuser", "proxypass"};
  auto ok = call_with(with_proxy(ProxyMode::url(auth_proxy_->url(), creds)), server_->url("/echo"));
  ASSERT_FALSE(ok.error) << ok.error->display();
  EXPECT_EQ(ok.status, 200);
  EXPECT_NE(ok.via().find("tinyproxy"), std::string::npos) << ok.body;

  // Without credentials the proxy itself answers 407, and that arrives as an ordinary answer, not
  // as an error.
  auto refused = call_with(with_proxy(ProxyMode::url(auth_proxy_->url())), server_->url("/echo"));
  ASSERT_FALSE(refused.error) << refused.error->display();
  EXPECT_EQ(refused.status, 407);

  // HTTPS through the proxy's CONNECT tunnel; the proxy's own answer to
  // CONNECT does not show up as the server's headers.
  TransportConfig tls = with_proxy(ProxyMode::url(auth_proxy_->url(), creds));
  // The TLS session runs through the tunnel to the test server, so it is still the server's
  // certificate that must be trusted.
  tls.ca_certs = {bm::test::read_file(ca_->ca_pem)};
  auto secure = call_with(tls, tls_server_->url("/status/204"));
  ASSERT_FALSE(secure.error) << secure.error->display();
  EXPECT_EQ(secure.status, 204);
}

// Both addresses are turned down by make_transport, before any request, so nothing has to listen
// on them.
TEST_F(ProxyTest, RefusedProxyAddresses) {
  auto with_user = make_transport(with_proxy(ProxyMode::url("http://u:p@127.0.0.1:3128")));
  ASSERT_FALSE(with_user.ok());
  EXPECT_EQ(with_user.error().text(),
            "логин и пароль прокси вводятся отдельными полями, не в адресе");
  auto no_port = make_transport(with_proxy(ProxyMode::url("socks5://127.0.0.1")));
  ASSERT_FALSE(no_port.ok());
  EXPECT_EQ(no_port.error().text(), "в адресе прокси нет имени или порта");
}

// microsocks on a free loopback port with a user and password. With
// `hosts`, it runs in its own mount namespace where that file is /etc/hosts,
// so it resolves names that nothing else on the machine knows.
class Microsocks {
 public:
  explicit Microsocks(const std::string& hosts = {}) : port_(bm::test::free_port()) {
    // exec replaces the shell, so the child process is microsocks itself and ending the child ends
    // the proxy.
    std::string cmd = "exec microsocks -i 127.0.0.1 -p " + std::to_string(port_) +
                      " -u sockuser -P sockpass 2>/dev/null";
    std::vector<std::string> argv{"sh", "-c", cmd};
    if (!hosts.empty()) {
      // The mount happens inside the new namespace, so the machine's own /etc/hosts stays as it
      // is. Where unshare or mount is not permitted, microsocks never starts and ok() is false.
      // The path stands in single quotes and must not contain one.
      argv = {"unshare", "-m", "sh", "-c", "mount --bind '" + hosts + "' /etc/hosts && " + cmd};
    }
    child_ = std::make_unique<bm::test::Child>(argv);
    ok_ = bm::test::wait_for_port(port_, std::chrono::seconds(5));
  }
  bool ok() const { return ok_; }
  std::string url(const char* scheme) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
  }

 private:
  int port_;
  std::unique_ptr<bm::test::Child> child_;
  bool ok_ = false;
};

TEST_F(ProxyTest, ManualSocks5WithUserAndPassword) {
  Microsocks socks;
  ASSERT_TRUE(socks.ok());
  ProxyCredentials creds{"sockuser", "sockpass"};
  auto ok =
      call_with(with_proxy(ProxyMode::url(socks.url("socks5"), creds)), server_->url("/echo"));
  ASSERT_FALSE(ok.error) << ok.error->display();
  EXPECT_EQ(ok.status, 200);

  ProxyCredentials wrong{"sockuser", "nope"};
  auto refused =
      call_with(with_proxy(ProxyMode::url(socks.url("socks5"), wrong)), server_->url("/echo"));
  // SOCKS5 checks the password in its own handshake, before any HTTP is exchanged, so a refusal is
  // a network error here and not a 407.
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->kind(), CoreError::Kind::Network);
}

TEST_F(ProxyTest, Socks5hResolvesOnTheProxySide) {
  // The .test domain is reserved for testing, so public DNS does not resolve this name.
  const std::string name = "files.only-behind-proxy.test";
  std::string hosts = dir_->file("hosts");
  bm::test::write_file(hosts, "127.0.0.1 localhost\n127.0.0.1 " + name + "\n");
  Microsocks socks(hosts);
  if (!socks.ok()) GTEST_SKIP() << "no mount namespace here for a proxy-only host name";
  ProxyCredentials creds{"sockuser", "sockpass"};
  std::string url = "http://" + name + ":" + std::to_string(server_->port()) + "/echo";

  auto remote = call_with(with_proxy(ProxyMode::url(socks.url("socks5h"), creds)), url);
  ASSERT_FALSE(remote.error) << remote.error->display();
  EXPECT_EQ(remote.status, 200);

  // socks5 resolves the name here, where it is unknown.
  auto local = call_with(with_proxy(ProxyMode::url(socks.url("socks5"), creds)), url);
  ASSERT_TRUE(local.error);
  // The message must name the host, which shows that the lookup failed on this side and not the
  // login or the connection.
  EXPECT_NE(local.error->text().find("Could not resolve host: " + name), std::string::npos)
      << local.error->text();
}

}  // namespace
}  // namespace bm::transport
