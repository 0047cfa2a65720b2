#pragma once

// Child processes of a test: programs that announce themselves on standard
// output (test servers, proxies, this test binary re-run with a filter), shell
// command lines whose output or status a test reads, and loopback ports to
// give them.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace bm::test {

// A child process, terminated (SIGTERM, then SIGKILL) and reaped at the end
// unless it was waited for.
class Child {
 public:
  // Starts `argv` (looked up on PATH); `env` entries are added to the
  // environment or replace what it holds. With `capture_output` its standard
  // output goes to a pipe that read_line reads (a child that writes more than
  // a pipe holds stalls until it is read); otherwise it shares the test's.
  // Standard error always goes to the test's own. Throws when it cannot start.
  explicit Child(std::vector<std::string> argv, std::map<std::string, std::string> env = {},
                 bool capture_output = true);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // This test binary again, running only the tests that `filter` names
  // (extra arguments such as "--gtest_also_run_disabled_tests" follow it).
  static std::vector<std::string> this_test(const std::string& filter,
                                            std::vector<std::string> extra = {});

  // The next line of its output, without the line end; empty after a timeout
  // or the end of output.
  std::string read_line(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for it to end; the status as waitpid gives it (-1 when it could not
  // be reaped).
  int wait();
  // Sends `signal` and waits for it to end; the status as waitpid gives it.
  int kill_and_wait(int signal = SIGKILL);
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int out_ = -1;
  std::string pending_;
};

// What a shell command line wrote to standard output, and how it ended.
struct CommandOutput {
  std::string out;
  int status = -1;  // the exit code; -1 when it could not start or did not exit normally
  bool started = false;
};

// Runs a shell command line and collects what it writes to standard output.
inline CommandOutput command_output(const std::string& command) {
  CommandOutput r;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  r.started = true;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
  int st = ::pclose(pipe);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

// Runs `python3 -c script args...` (an independent check of what the code
// wrote) and collects its standard output.
inline CommandOutput run_python(const std::string& script,
                                const std::vector<std::string>& args = {}) {
  std::string cmd = "python3 -c '";
  for (char c : script) {
    if (c == '\'') {
      cmd += "'\\''";
    } else {
      cmd += c;
    }
  }
  cmd += "'";
  for (const auto& a : args) cmd += " '" + a + "'";
  return command_output(cmd);
}

// A shell command's exit status, with its output discarded unless it fails.
inline int run_shell(const std::string& command) {
  std::string full = "(" + command +
                     ") >/tmp/bm-test-shell.$$ 2>&1 || { cat /tmp/bm-test-shell.$$ >&2; rm -f "
                     "/tmp/bm-test-shell.$$; exit 1; }; rm -f /tmp/bm-test-shell.$$";
  int rc = std::system(full.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// A loopback TCP port that was free a moment ago.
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

// Waits until something accepts connections on 127.0.0.1:port.
inline bool wait_for_port(int port, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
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

inline Child::Child(std::vector<std::string> argv, std::map<std::string, std::string> env,
                    bool capture_output) {
  int fds[2] = {-1, -1};
  if (capture_output && pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (capture_output) posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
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
  if (capture_output) close(fds[1]);
  if (rc != 0) {
    pid_ = -1;
    if (capture_output) close(fds[0]);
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

inline std::vector<std::string> Child::this_test(const std::string& filter,
                                                 std::vector<std::string> extra) {
  std::vector<std::string> argv{"/proc/self/exe", "--gtest_filter=" + filter};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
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
    if (left.count() <= 0 || out_ < 0) return {};
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
    char buf[4096];
    ssize_t n = read(out_, buf, sizeof buf);
    if (n <= 0) return {};
    pending_.append(buf, static_cast<size_t>(n));
  }
}

inline int Child::wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t done = waitpid(pid_, &status, 0);
  pid_ = -1;
  return done > 0 ? status : -1;
}

inline int Child::kill_and_wait(int signal) {
  if (pid_ > 0) kill(pid_, signal);
  return wait();
}

}  // namespace bm::test
