// HTTP/2 and connection reuse, observed from the server side: nginx logs the
// protocol and the connection number of every request.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "core/support/child_process.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "core/support/test_ca.h"
#include "transport/http_transport.h"

namespace bm::transport {
namespace {

namespace asio = boost::asio;

// Sends n GETs strictly one after another and reads each body to its end before the next send, so
// a connection is free for reuse each time. Returns how many answers were a 200 with a five-byte
// body, the length of the "hello" that Nginx serves, or -1 at the first send that fails. With n =
// 10, a body that breaks off gives 9.
asio::awaitable<int> get_many(std::shared_ptr<HttpTransport> t, std::string url, int n) {
  int ok = 0;
  for (int i = 0; i < n; ++i) {
    HttpRequest req;
    req.url = url;
    auto answer = co_await t->send(std::move(req));
    if (!answer.ok()) co_return -1;
    auto body = co_await answer->read_all();
    if (answer->status() == 200 && body.ok() && body->size() == 5) ++ok;
  }
  co_return ok;
}

// nginx on two free loopback ports, plain HTTP/1.1 and TLS with HTTP/2.
class Nginx {
 public:
  // Files come first, then the process: nginx reads its configuration at start, so nginx.conf must
  // be complete before child_ is made.
  Nginx(const bm::test::TempDir& dir, const bm::test::TestCa& ca)
      : plain_(bm::test::free_port()), tls_(bm::test::free_port()) {
    std::string d = dir.path().string();
    std::filesystem::create_directories(d + "/www");
    bm::test::write_file(d + "/www/small.txt", "hello");
    std::ostringstream c;
    // Without a daemon or a master process, nginx stays the one foreground process that child_
    // started, so ending the child ends the server.
    c << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << d << "/nginx.pid;\n"
      << "error_log " << d << "/error.log;\nevents { worker_connections 64; }\nhttp {\n"
      << " log_format proto '$server_protocol $connection';\n access_log " << d
      << "/access.log proto;\n";
    // nginx creates these folders at start, and their built-in places may not be writable for the
    // user running the test.
    for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
      c << " " << t << "_temp_path " << d << "/" << t << ";\n";
    }
    c << " server {\n  listen 127.0.0.1:" << plain_ << ";\n  listen 127.0.0.1:" << tls_
      << " ssl http2;\n  ssl_certificate " << ca.cert_pem << ";\n  ssl_certificate_key "
      << ca.key_pem << ";\n  root " << d << "/www;\n }\n}\n";
    bm::test::write_file(d + "/nginx.conf", c.str());
    log_ = d + "/access.log";
    child_ = std::make_unique<bm::test::Child>(std::vector<std::string>{
        "nginx", "-p", d, "-e", d + "/error.log", "-c", d + "/nginx.conf"});
    // True only once both ports accept connections; if the plain port never opens, the TLS port is
    // not waited for.
    ok_ = bm::test::wait_for_port(plain_) && bm::test::wait_for_port(tls_);
  }
  bool ok() const { return ok_; }
  std::string plain_url() const {
    return "http://127.0.0.1:" + std::to_string(plain_) + "/small.txt";
  }
  std::string tls_url() const { return "https://127.0.0.1:" + std::to_string(tls_) + "/small.txt"; }
  // The logged lines so far, each "protocol connection".
  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    std::istringstream in(bm::test::read_file(log_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

 private:
  int plain_, tls_;
  std::string log_;
  std::unique_ptr<bm::test::Child> child_;
  bool ok_ = false;
};

TEST(NginxTransport, Http2OverTlsAndOneConnectionForManyRequests) {
  // Declared before nginx so that it is destroyed after it: the server works on files in this
  // folder.
  bm::test::TempDir dir;
  auto ca = bm::test::make_test_ca(dir.path().string());
  Nginx nginx(dir, ca);
  ASSERT_TRUE(nginx.ok());
  TransportConfig config;
  config.proxy = ProxyMode::none();
  config.ca_certs = {bm::test::read_file(ca.ca_pem)};
  auto t = make_transport(config);
  ASSERT_TRUE(t.ok()) << t.error().display();

  // The order of the two batches fixes the log: entries 0 to 9 are the TLS requests, 10 to 19 the
  // plain ones.
  EXPECT_EQ(bm::test::run(get_many(t.value(), nginx.tls_url(), 10)), 10);
  EXPECT_EQ(bm::test::run(get_many(t.value(), nginx.plain_url(), 10)), 10);
  // nginx writes a request's log line after the answer has gone out, so the
  // last line may lag a little behind the client.
  auto lines = nginx.log();
  // Waits at most 100 times 20 ms, about two seconds. The exact count asserted afterwards also
  // catches surplus requests, such as a silent retry.
  for (int i = 0; i < 100 && lines.size() < 20u; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lines = nginx.log();
  }
  ASSERT_EQ(lines.size(), 20u);
  for (size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(lines[i].rfind("HTTP/2.0 ", 0), 0u) << lines[i];
    EXPECT_EQ(lines[i], lines[0]);  // the same connection each time
  }
  for (size_t i = 10; i < 20; ++i) {
    EXPECT_EQ(lines[i].rfind("HTTP/1.1 ", 0), 0u) << lines[i];
    // Compared with the first plain entry, not with lines[0], as this batch has its own protocol
    // and connection number.
    EXPECT_EQ(lines[i], lines[10]);
  }
}

}  // namespace
}  // namespace bm::transport
