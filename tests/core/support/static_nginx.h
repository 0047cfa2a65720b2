#pragma once

// nginx on a free loopback port serving `dir`/www as static files, with its
// configuration, logs and temporary folders in `dir`. `server_lines` go into
// the server block as they are (an add_header, say).

#include <memory>
#include <sstream>
#include <string>

#include "core/support/child_process.h"
#include "core/support/files.h"

namespace bm::test {

class StaticNginx {
 public:
  explicit StaticNginx(const std::string& dir, const std::string& server_lines = "")
      : port_(free_port()) {
    std::ostringstream c;
    c << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << dir << "/nginx.pid;\n"
      << "error_log " << dir << "/error.log;\nevents { worker_connections 64; }\nhttp {\n"
      << " access_log off;\n sendfile on;\n default_type application/octet-stream;\n";
    for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
      c << " " << t << "_temp_path " << dir << "/" << t << ";\n";
    }
    c << " server {\n  listen 127.0.0.1:" << port_ << ";\n  root " << dir << "/www;\n"
      << server_lines << " }\n}\n";
    write_file(dir + "/nginx.conf", c.str());
    child_ = std::make_unique<Child>(std::vector<std::string>{
        "nginx", "-p", dir, "-e", dir + "/error.log", "-c", dir + "/nginx.conf"});
    ok_ = wait_for_port(port_);
  }
  bool ok() const { return ok_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int port_;
  std::unique_ptr<Child> child_;
  bool ok_ = false;
};

}  // namespace bm::test
