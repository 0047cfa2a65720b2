#pragma once

// Catches the core's log lines for a test.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.h"

namespace bm::test {

// Collects every log line while it lives.
class LogCatcher {
 public:
  LogCatcher() {
    log::set_line_sink([this](std::string_view line) {
      std::lock_guard g(m_);
      lines_.emplace_back(line);
    });
  }
  ~LogCatcher() { log::set_line_sink({}); }

  std::vector<std::string> lines() const {
    std::lock_guard g(m_);
    return lines_;
  }
  // The lines that contain `part`.
  std::vector<std::string> matching(std::string_view part) const {
    std::vector<std::string> out;
    for (const auto& l : lines()) {
      if (l.find(part) != std::string::npos) out.push_back(l);
    }
    return out;
  }

 private:
  mutable std::mutex m_;
  std::vector<std::string> lines_;
};

}  // namespace bm::test
