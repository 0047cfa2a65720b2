#pragma once

// tinyproxy on a free loopback port with a configuration of its own, with or
// without Basic credentials (proxyuser / proxypass).

#include <memory>
#include <string>

#include "core/support/child_process.h"
#include "core/support/files.h"

namespace bm::test {

class Tinyproxy {
 public:
  explicit Tinyproxy(const std::string& dir, bool auth = false) : port_(free_port()) {
    std::string conf = dir + "/tinyproxy-" + std::to_string(port_) + ".conf";
    std::string text = "Port " + std::to_string(port_) +
                       "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nLogLevel Critical\n";
    if (auth) text += "BasicAuth proxyuser proxypass\n";
    write_file(conf, text);
    child_ = std::make_unique<Child>(std::vector<std::string>{"tinyproxy", "-d", "-c", conf});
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
