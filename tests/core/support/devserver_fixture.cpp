/*
 * Runs the Python devserver as a child process tied to the test by two pipes, and talks to its
 * control endpoint. Construction spawns the child, waits for one line on its standard output and
 * takes the ports, CA path and control address from that line's JSON. Once a child is running, a
 * failed start and a normal end both go through stop(), which reaps it and closes the pipe ends;
 * pid_ tells whether anything is left to stop. Control makes one loopback exchange per call and
 * turns the JSON request log into Logged values.
 */
#include "core/support/devserver_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "core/support/loopback_http.h"

extern char** environ;

namespace bm::test {
namespace {

constexpr auto kStartTimeout = std::chrono::seconds(30);
constexpr auto kStopTimeout = std::chrono::seconds(15);

// Resetting to -1 makes a second call harmless; otherwise it could close a number the process has
// reused since.
void close_fd(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

}  // namespace

DevServer::DevServer(std::vector<std::string> extra_args) {
  const char* source = std::getenv("BM_SOURCE_DIR");
  if (source == nullptr || *source == '\0') {
    error_ = "BM_SOURCE_DIR is not set";
    return;
  }
  std::vector<std::string> args = {"python3", std::string(source) + "/tools/devserver",
                                   "--exit-on-stdin-eof"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must stay unchanged until the spawn is
  // done.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int in_pipe[2];
  int out_pipe[2];
  // Close-on-exec keeps the parent's ends out of the child. A child that inherited the write end
  // of its own standard input would never see end of file there. The dup2 actions below give it
  // the two descriptors it needs.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  int rc = ::posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // Only the parent's ends remain open. Had the write end of the output pipe stayed open here,
  // read_first_line would get no end of file from a child that died early.
  stdin_fd_ = in_pipe[1];
  stdout_fd_ = out_pipe[0];
  // posix_spawnp returns the error number, so the text comes from rc and not from errno. pid_ is
  // reset because its content is unspecified after a failed spawn, and stop() would signal a
  // positive value.
  if (rc != 0) {
    pid_ = -1;
    error_ = std::string("posix_spawn python3: ") + std::strerror(rc);
    close_fd(stdin_fd_);
    close_fd(stdout_fd_);
    return;
  }

  std::string line;
  if (!read_first_line(line)) {
    stop();
    return;
  }
  auto info = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  // The object test comes first because value() throws on other JSON types. The null defaults turn
  // a missing key into a failed type test: {"http": 8080} ends here for want of "https".
  if (!info.is_object() || !info.value("http", nlohmann::json()).is_number_integer() ||
      !info.value("https", nlohmann::json()).is_number_integer() ||
      !info.value("ca", nlohmann::json()).is_string() ||
      !info.value("control", nlohmann::json()).is_string()) {
    error_ = "devserver printed an unexpected first line: " + line;
    stop();
    return;
  }
  http_port_ = info["http"].get<int>();
  https_port_ = info["https"].get<int>();
  ca_path_ = info["ca"].get<std::string>();
  control_url_ = info["control"].get<std::string>();
}

DevServer::~DevServer() { stop(); }

bool DevServer::read_first_line(std::string& line) {
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Checked before poll, which would wait without limit on a negative timeout. The cast
    // truncates, so with 0.4 ms left the count is 0 and the wait ends.
    if (left.count() <= 0) {
      error_ = "devserver did not print its ports in time";
      return false;
    }
    pollfd pfd{stdout_fd_, POLLIN, 0};
    int n = ::poll(&pfd, 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    // A timed-out poll returns to the top, where the deadline check ends the loop.
    if (n <= 0) continue;
    char c;
    ssize_t got = ::read(stdout_fd_, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      error_ = "devserver ended before it served";
      return false;
    }
    if (c == '\n') return true;
    line.push_back(c);
  }
}

int DevServer::stop() {
  if (pid_ <= 0) return exit_status_;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kStopTimeout;
  int status = 0;
  pid_t done = 0;
  // waitpid with WNOHANG gives 0 while the child still runs, so this looks again every 20 ms until
  // the deadline. Only then does SIGKILL follow, with a wait that blocks.
  while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    ::usleep(20 * 1000);
  }
  if (done == 0) {
    ::kill(pid_, SIGKILL);
    done = ::waitpid(pid_, &status, 0);
  }
  // A child ended by a signal, or a failed waitpid, counts as -1. The comparison needs pid_, so
  // the reset comes after it; later calls, the destructor's included, return the stored status.
  exit_status_ = (done == pid_ && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  pid_ = -1;
  close_fd(stdin_fd_);
  close_fd(stdout_fd_);
  return exit_status_;
}

std::string DevServer::http_url() const { return "http://127.0.0.1:" + std::to_string(http_port_); }

std::string DevServer::https_url() const {
  return "https://127.0.0.1:" + std::to_string(https_port_);
}

}  // namespace bm::test

namespace bm::test {

std::optional<std::string> Logged::header(std::string_view name) const {
  auto v = transport::find_header(headers, name);
  return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

size_t Logged::header_count(std::string_view name) const {
  return transport::count_headers(headers, name);
}

std::vector<std::string> lines(const std::vector<Logged>& requests) {
  std::vector<std::string> out;
  for (const auto& r : requests) out.push_back(r.method + " " + r.target);
  return out;
}

ControlAnswer Control::send(const std::string& method, const std::string& path,
                            const nlohmann::json& body) const {
  std::optional<std::string> text;
  // A null body sends no body at all, while an empty object goes out as "{}".
  if (!body.is_null()) text = body.dump();
  auto answer = loopback_http(port_, method, "/_control" + path, text);
  return ControlAnswer{answer.status, std::move(answer.body)};
}

std::vector<Logged> Control::requests(bool clear) const {
  auto log = send("GET", clear ? "/requests?clear=1" : "/requests").json();
  std::vector<Logged> out;
  // A missing "requests" key reads as null, so it ends in an empty list just like a failed
  // exchange.
  if (!log.is_object() || !log["requests"].is_array()) return out;
  for (const auto& entry : log["requests"]) {
    Logged one;
    one.method = entry.value("method", "");
    one.target = entry.value("target", "");
    // Each header is a [name, value] pair in an array, so repeated names survive for header_count.
    for (const auto& h : entry["headers"]) {
      one.headers.push_back({h[0].get<std::string>(), h[1].get<std::string>()});
    }
    if (entry["body"].is_string()) one.body = entry["body"].get<std::string>();
    one.body_size = entry.value("body_size", uint64_t{0});
    out.push_back(std::move(one));
  }
  return out;
}

}  // namespace bm::test
