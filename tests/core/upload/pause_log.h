#pragma once

// Pauses that take no time: every sleep is recorded and moves a fake
// monotonic clock forward by its length.

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "upload/pauses.h"

namespace bm::test {

struct PauseLog {
  std::mutex m;
  std::chrono::steady_clock::time_point now{};
  std::vector<std::chrono::milliseconds> slept;

  std::vector<std::chrono::milliseconds> taken() {
    std::lock_guard g(m);
    return slept;
  }
};

inline boost::asio::awaitable<void> record_sleep(std::shared_ptr<PauseLog> log,
                                                 std::chrono::milliseconds wait) {
  std::lock_guard g(log->m);
  log->slept.push_back(wait);
  log->now += wait;
  co_return;
}

inline upload::Pauses recorded(const std::shared_ptr<PauseLog>& log) {
  upload::Pauses p;
  p.sleep = [log](std::chrono::milliseconds wait) { return record_sleep(log, wait); };
  p.now = [log] {
    std::lock_guard g(log->m);
    return log->now;
  };
  return p;
}

}  // namespace bm::test
