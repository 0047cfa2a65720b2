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

#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bm::test {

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

}  // namespace bm::test
