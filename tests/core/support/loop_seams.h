#pragma once

// The seams of a storage's loops for tests: a timer whose pauses are
// recorded and held until the test lets them pass, and effects that record
// their calls instead of doing the work.

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/support/run.h"
#include "loops/loop_seams.h"

namespace bm::test {

// The steady clock for the loops' time, but each pause is recorded and then
// held until the test releases it (or a stop cancels it).
class GateTimer final : public loops::LoopTimer {
 public:
  Clock::time_point now() override { return Clock::now(); }

  boost::asio::awaitable<void> sleep(std::chrono::seconds duration) override {
    {
      std::lock_guard g(m_);
      pauses_.push_back(duration);
      cv_.notify_all();
    }
    for (;;) {
      {
        std::lock_guard g(m_);
        if (released_ > 0) {
          --released_;
          co_return;
        }
      }
      boost::asio::steady_timer tick(co_await boost::asio::this_coro::executor,
                                     std::chrono::milliseconds(10));
      co_await tick.async_wait(boost::asio::use_awaitable);
    }
  }

  // Lets the next `n` pauses pass (one already held included).
  void release(int n = 1) {
    std::lock_guard g(m_);
    released_ += n;
  }
  // Waits (up to 10 s) until `n` pauses began; gives them all.
  std::vector<std::chrono::seconds> wait_pauses(size_t n) {
    std::unique_lock g(m_);
    cv_.wait_for(g, std::chrono::seconds(10), [&] { return pauses_.size() >= n; });
    return pauses_;
  }
  std::vector<std::chrono::seconds> pauses() {
    std::lock_guard g(m_);
    return pauses_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::chrono::seconds> pauses_;
  int released_ = 0;
};

// What the loops asked of their effects, in order: "kick main", "clear",
// "forget n1", "tick main", "wipe", "self-check".
struct EffectLog {
  std::mutex m;
  std::vector<std::string> calls;
  void add(std::string call) {
    std::lock_guard g(m);
    calls.push_back(std::move(call));
  }
  std::vector<std::string> taken() {
    std::lock_guard g(m);
    return calls;
  }
};

// Seams over `timer` whose effects only record into `log`; the tick and the
// self-check succeed and the wipe answers {}.
loops::LoopSeams recording_seams(std::shared_ptr<GateTimer> timer, std::shared_ptr<EffectLog> log);

// Starts a loop on the runtime; the future becomes ready when the loop ends.
inline std::future<bool> spawn_loop(boost::asio::awaitable<void> loop) {
  return spawn_future(detail::finish(std::move(loop)));
}

// Waits (up to `limit`) for a task's future; true when it ended.
template <class T>
bool ended(std::future<T>& task, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  return task.wait_for(limit) == std::future_status::ready;
}

}  // namespace bm::test
