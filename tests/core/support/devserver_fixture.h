// DevServer: the drive server stand-in (tools/devserver) as a child process
// of a test.
//
// The constructor starts `python3 <source>/tools/devserver` with the source
// folder taken from the environment variable BM_SOURCE_DIR (ctest sets it),
// reads the one JSON line the server prints once it serves and keeps the
// ports, the CA file and the control address from it. The destructor stops
// the server with SIGTERM and reaps it. The server also stops by itself when
// the test process dies, because it watches the pipe on its standard input.
//
// A start that fails leaves ok() false and error() saying why; the accessors
// then give zeros and empty texts. Not copyable; one object per server.
//
// Control is the server's control endpoint (/_control on the plain port),
// reached over a socket of its own so that nothing of the client under test
// is involved; Logged is one request of the server's request log.

#pragma once

#include <sys/types.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transport/http_message.h"

namespace bm::test {

// One request as the devserver logged it.
struct Logged {
  std::string method;
  std::string target;             // undecoded, as it came on the request line
  transport::HeaderList headers;  // in the order they came
  std::string body;               // as text (empty when it was not UTF-8)
  uint64_t body_size = 0;         // the body's length in bytes

  // The first header of that name (any case), or none.
  std::optional<std::string> header(std::string_view name) const;
  size_t header_count(std::string_view name) const;
};

// The method and target of each logged request, "GET /api/v1/...".
std::vector<std::string> lines(const std::vector<Logged>& requests);

// A control call's answer; status 0 when the exchange failed.
struct ControlAnswer {
  int status = 0;
  std::string body;
  // The body's JSON, or a discarded value when it is not JSON.
  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// The control endpoint of a devserver on 127.0.0.1:port. A cheap value;
// each call is one blocking exchange, safe from any thread.
class Control {
 public:
  explicit Control(int port) : port_(port) {}

  // One control call (path under /_control); the body, when given, goes out
  // as JSON. Never fails the test by itself.
  ControlAnswer send(const std::string& method, const std::string& path,
                     const nlohmann::json& body = nullptr) const;
  // The answer's JSON (null when it is not JSON). A failed exchange or a
  // status other than 2xx fails the current test.
  nlohmann::json call(const std::string& method, const std::string& path,
                      const nlohmann::json& body = nullptr) const;
  // Queues one scripted answer (see the devserver's control.py for the keys).
  void script(const nlohmann::json& answer) const { (void)send("POST", "/script", answer); }
  // Queues one scripted answer for requests of `method` to the raw `path`.
  void script(const std::string& method, const std::string& path, nlohmann::json answer) const;
  // The request log, emptied after reading when `clear`.
  std::vector<Logged> requests(bool clear = true) const;
  void clear_requests() const { (void)call("DELETE", "/requests"); }

 private:
  int port_;
};

class DevServer {
 public:
  // Starts the server with the extra command-line arguments (e.g. "--data").
  explicit DevServer(std::vector<std::string> extra_args = {});
  ~DevServer();

  DevServer(const DevServer&) = delete;
  DevServer& operator=(const DevServer&) = delete;

  bool ok() const { return pid_ > 0 && error_.empty(); }
  const std::string& error() const { return error_; }

  int http_port() const { return http_port_; }
  int https_port() const { return https_port_; }
  const std::string& ca_path() const { return ca_path_; }
  const std::string& control_url() const { return control_url_; }
  std::string http_url() const;   // "http://127.0.0.1:P"
  std::string https_url() const;  // "https://127.0.0.1:P"
  Control control() const { return Control(http_port_); }
  // The server's process (for the benches' CPU figures); -1 when not started.
  pid_t pid() const { return pid_; }

  // Stops the server now (SIGTERM, then waits) and gives its exit status
  // (-1 when it did not end normally or was never started). Idempotent.
  int stop();

 private:
  bool read_first_line(std::string& line);

  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int stdout_fd_ = -1;
  int exit_status_ = -1;
  std::string error_;
  int http_port_ = 0;
  int https_port_ = 0;
  std::string ca_path_;
  std::string control_url_;
};

// The devserver's seeded content of {"size": N}: the bytes 0, 1, ..., 250
// over and over; `count` bytes of it from offset `from`.
inline std::string seeded_content(size_t from, size_t count) {
  std::string out(count, '\0');
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<char>((from + i) % 251);
  return out;
}
inline std::string seeded_content(size_t n) { return seeded_content(0, n); }

}  // namespace bm::test
