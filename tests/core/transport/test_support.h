#pragma once

// Helpers of the transport tests: temporary folders, child processes (test
// servers and proxies) that announce themselves on standard output, a test
// certificate authority made with the openssl command line, and a way to run
// a coroutine on the core's runtime from a test.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/runtime.h"

extern char** environ;

namespace bm::testing {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// A child process, terminated (SIGTERM, then SIGKILL) and reaped at the end.
class Child {
 public:
  // Starts `argv` with its standard output on a pipe; `env` entries are added
  // to the environment. Standard error goes to the test's own.
  Child(std::vector<std::string> argv, std::map<std::string, std::string> env = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // The next line of its output, without the line end; empty after a timeout
  // or the end of output.
  std::string read_line(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int out_ = -1;
  std::string pending_;
};

// A loopback TCP port that was free a moment ago.
int free_port();
// Waits until something accepts connections on 127.0.0.1:port.
bool wait_for_port(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The folder of this test source (for http_test_server.py).
std::string transport_test_dir();
// A shell command's exit status, with its output discarded unless it fails.
int run_shell(const std::string& command);
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data);

// A certificate authority and a server certificate for 127.0.0.1 and
// localhost that it signed, made in `dir` with the openssl command line.
struct TestCa {
  std::string ca_pem;    // path of the CA certificate (PEM)
  std::string ca_der;    // the same in DER
  std::string cert_pem;  // the server certificate
  std::string key_pem;   // the server key
};
TestCa make_test_ca(const std::string& dir);

// The test HTTP server (http_test_server.py), plain or with TLS.
class TestServer {
 public:
  explicit TestServer(const TestCa* tls = nullptr);
  int port() const { return port_; }
  std::string url(const std::string& path) const;

 private:
  std::unique_ptr<Child> child_;
  int port_ = 0;
  bool tls_ = false;
};

// Runs `task` on the core's runtime and waits for its result.
template <class T>
T run(boost::asio::awaitable<T> task) {
  auto future = boost::asio::co_spawn(runtime::Runtime::instance().executor(), std::move(task),
                                      boost::asio::use_future);
  return future.get();
}

inline TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  for (int i = 0; i < 100; ++i) {
    auto p = base / ("bm-test-" + std::to_string(rd()));
    if (std::filesystem::create_directory(p)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("no temporary folder");
}

inline TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

inline Child::Child(std::vector<std::string> argv, std::map<std::string, std::string> env) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos && env.count(entry.substr(0, eq)) != 0) continue;
    env_text.push_back(entry);
  }
  for (auto& [k, v] : env) env_text.push_back(k + "=" + v);
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  out_ = fds[0];
}

inline Child::~Child() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  if (out_ >= 0) close(out_);
}

inline std::string Child::read_line(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {};
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
    char buf[4096];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return {};
    pending_.append(buf, static_cast<size_t>(n));
  }
}

inline int free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

inline bool wait_for_port(int port, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int rc = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    close(s);
    if (rc == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

inline std::string transport_test_dir() {
  // ctest names the source tree; __FILE__ is not reliable here, because
  // ccache may rewrite it relative to the build folder.
  if (const char* src = std::getenv("BM_SOURCE_DIR"); src != nullptr && *src != '\0') {
    return (std::filesystem::path(src) / "tests" / "core" / "transport").string();
  }
  return std::filesystem::path(__FILE__).parent_path().string();
}

inline int run_shell(const std::string& command) {
  std::string full = "(" + command +
                     ") >/tmp/bm-test-shell.$$ 2>&1 || { cat /tmp/bm-test-shell.$$ >&2; rm -f "
                     "/tmp/bm-test-shell.$$; exit 1; }; rm -f /tmp/bm-test-shell.$$";
  int rc = std::system(full.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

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

inline TestServer::TestServer(const TestCa* tls) : tls_(tls != nullptr) {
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

inline std::string TestServer::url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

}  // namespace bm::testing
