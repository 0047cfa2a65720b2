#include "runtime/runners.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/runtime.h"
#include "runtime/signal.h"
#include "runtime/thread_wait.h"

namespace bm::runtime {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// A job whose work is a function; the test thread waits for it.
template <class F>
class FnJob final : public RunnerJob {
 public:
  explicit FnJob(F fn) : fn_(std::move(fn)) {}
  asio::awaitable<void> run() override {
    try {
      co_await fn_();
      ran_on_runtime_ = Runtime::on_runtime_thread();
    } catch (...) {
      failed_ = true;
    }
    done_.set();
  }
  void wait() { done_.wait(); }
  bool ran_on_runtime() const { return ran_on_runtime_; }
  bool failed() const { return failed_; }

 private:
  F fn_;
  bool ran_on_runtime_ = false;
  bool failed_ = false;
  ThreadWait done_;
};

template <class F>
FnJob<F> job_of(F fn) {
  return FnJob<F>(std::move(fn));
}

TEST(Runners, AJobWaitingForALaterJobDoesNotHoldItUp) {
  // The first job suspends until the second one has run: a runner busy with a
  // suspended job must not keep the next job from starting.
  Signal second_ran;
  auto first = job_of([&]() -> asio::awaitable<void> { co_await second_ran.wait(); });
  auto second = job_of([&]() -> asio::awaitable<void> {
    second_ran.notify();
    co_return;
  });
  run_on_runner(first);
  run_on_runner(second);
  second.wait();
  first.wait();
  EXPECT_TRUE(first.ran_on_runtime());
  EXPECT_TRUE(second.ran_on_runtime());
}

TEST(Runners, ManyThreadsMixingShortAndSuspendingJobsAllFinishOnce) {
  // Runners go idle and are resumed with new jobs again and again, from many
  // threads at once; a job that suspends on a timer comes back on a runner of
  // its own, and a job that throws leaves its runner usable.
  constexpr int kThreads = 16;
  constexpr int kJobs = 300;
  std::atomic<int> runs{0};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int j = 0; j < kJobs; ++j) {
        const int kind = (t + j) % 5;
        auto job = job_of([&, kind]() -> asio::awaitable<void> {
          runs.fetch_add(1);
          if (kind == 0) {
            asio::steady_timer timer(co_await asio::this_coro::executor);
            timer.expires_after(100us);
            co_await timer.async_wait(asio::use_awaitable);
          }
          if (kind == 1) throw std::runtime_error("job failed");
        });
        run_on_runner(job);
        job.wait();
        if (job.failed() != (kind == 1)) wrong.fetch_add(1);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(runs.load(), kThreads * kJobs);
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace bm::runtime
