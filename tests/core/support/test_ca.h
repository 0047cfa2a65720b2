#pragma once

// A certificate authority of a test's own and the small HTTP test server
// (tests/core/transport/http_test_server.py), plain or with TLS, for the
// transport tests and the few that need a server of exactly known behaviour.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/support/child_process.h"

namespace bm::test {

// A certificate authority and a server certificate for 127.0.0.1 and
// localhost that it signed, made in `dir` with the openssl command line.
struct TestCa {
  std::string ca_pem;    // path of the CA certificate (PEM)
  std::string ca_der;    // the same in DER
  std::string cert_pem;  // the server certificate
  std::string key_pem;   // the server key
};

// Throws when openssl fails.
inline TestCa make_test_ca(const std::string& dir) {
  TestCa ca{dir + "/ca.pem", dir + "/ca.der", dir + "/server.pem", dir + "/server.key"};
  std::string cmd =
      "cd '" + dir +
      "' && "
      "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
      "-subj '/CN=Brimsel Test CA' -addext basicConstraints=critical,CA:TRUE "
      "-addext keyUsage=critical,keyCertSign,cRLSign && "
      "openssl x509 -in ca.pem -outform DER -out ca.der && "
      "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj "
      "'/CN=localhost' && "
      "printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\\nbasicConstraints=CA:FALSE\\n' > ext.cnf "
      "&& "
      "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
      "-extfile ext.cnf -out server.pem";
  if (run_shell(cmd) != 0) throw std::runtime_error("openssl failed");
  return ca;
}

// The folder of the transport tests (for http_test_server.py).
inline std::string transport_test_dir() {
  // ctest names the source tree; __FILE__ is not reliable here, because
  // ccache may rewrite it relative to the build folder.
  if (const char* src = std::getenv("BM_SOURCE_DIR"); src != nullptr && *src != '\0') {
    return (std::filesystem::path(src) / "tests" / "core" / "transport").string();
  }
  return (std::filesystem::path(__FILE__).parent_path().parent_path() / "transport").string();
}

// The test HTTP server (http_test_server.py), plain or with TLS; it throws
// when the server does not announce its port.
class TestServer {
 public:
  explicit TestServer(const TestCa* tls = nullptr) : tls_(tls != nullptr) {
    std::vector<std::string> argv{"python3", transport_test_dir() + "/http_test_server.py"};
    if (tls != nullptr) {
      argv.insert(argv.end(), {"--cert", tls->cert_pem, "--key", tls->key_pem});
    }
    child_ = std::make_unique<Child>(argv);
    std::string line = child_->read_line();
    auto colon = line.find(':');
    if (colon == std::string::npos) throw std::runtime_error("test server did not start");
    port_ = std::atoi(line.c_str() + colon + 1);
  }
  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  std::unique_ptr<Child> child_;
  int port_ = 0;
  bool tls_ = false;
};

}  // namespace bm::test
