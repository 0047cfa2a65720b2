#include "runtime/thread_wait.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace bm::runtime {
namespace {

using namespace std::chrono_literals;

// Runs `fn` on a thread of its own and ends the test binary if it does not
// return in time: a lost wake-up leaves a waiter asleep for ever, and the
// binary would otherwise hang rather than fail.
template <class F>
void finishes_within(std::chrono::seconds limit, F fn) {
  std::promise<void> done;
  auto finished = done.get_future();
  std::thread t([&] {
    fn();
    done.set_value();
  });
  if (finished.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "a waiter was never released\n");
    std::_Exit(1);
  }
  t.join();
}

// When the other side's set() comes, relative to the waiter.
struct SetCase {
  const char* name;
  std::optional<std::chrono::milliseconds> delay;  // none: before wait() is called
};

class ThreadWaitWhen : public testing::TestWithParam<SetCase> {};

TEST_P(ThreadWaitWhen, TheWaiterSeesWhatWasWrittenBeforeTheRelease) {
  const SetCase& c = GetParam();
  finishes_within(30s, [&] {
    ThreadWait wait;
    std::string payload;
    std::atomic<bool> released{false};
    auto release = [&] {
      payload = "written before set";
      released.store(true, std::memory_order_relaxed);
      wait.set();
    };
    std::thread setter;
    if (c.delay) {
      setter = std::thread([&] {
        std::this_thread::sleep_for(*c.delay);
        release();
      });
    } else {
      release();
    }
    wait.wait();
    EXPECT_TRUE(released.load(std::memory_order_relaxed)) << "wait() returned before set()";
    EXPECT_TRUE(wait.is_set());
    EXPECT_EQ(payload, "written before set");
    if (setter.joinable()) setter.join();
  });
}

// 0 ms lands within the waiter's spin; 50 ms is long after it went to sleep.
INSTANTIATE_TEST_SUITE_P(Cases, ThreadWaitWhen,
                         testing::Values(SetCase{"BeforeTheWait", std::nullopt},
                                         SetCase{"WhileItSpins", 0ms},
                                         SetCase{"AfterItSleeps", 50ms}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ThreadWait, ManyWaitersOnTheirStacksAreEachReleasedOnce) {
  // Each waiter keeps its ThreadWait on its stack and leaves it at once, as a
  // caller of the core does; a few setter threads release them in turn, some
  // at once and some later, so that spinning and sleeping waiters mix (more
  // waiters than may spin at a time).
  constexpr int kWaiters = 48;
  constexpr int kRounds = 400;
  struct Job {
    ThreadWait* wait;
    int* slot;
    int value;
  };
  std::mutex m;
  std::condition_variable cv;
  std::deque<Job> jobs;
  bool stop = false;
  std::vector<std::thread> setters;
  for (int s = 0; s < 3; ++s) {
    setters.emplace_back([&, s] {
      int n = 0;
      for (;;) {
        Job job;
        {
          std::unique_lock g(m);
          cv.wait(g, [&] { return stop || !jobs.empty(); });
          if (jobs.empty()) return;
          job = jobs.front();
          jobs.pop_front();
        }
        if (++n % 7 == s) std::this_thread::sleep_for(200us);
        *job.slot = job.value;
        job.wait->set();
      }
    });
  }
  std::atomic<int> wrong{0};
  finishes_within(120s, [&] {
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w) {
      waiters.emplace_back([&, w] {
        for (int r = 0; r < kRounds; ++r) {
          ThreadWait wait;
          int slot = -1;
          {
            std::lock_guard g(m);
            jobs.push_back(Job{&wait, &slot, w * kRounds + r});
          }
          cv.notify_one();
          wait.wait();
          if (slot != w * kRounds + r) wrong.fetch_add(1);
        }
      });
    }
    for (auto& t : waiters) t.join();
  });
  {
    std::lock_guard g(m);
    stop = true;
  }
  cv.notify_all();
  for (auto& t : setters) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

// Keeps the calling thread on one processor; false where that is not allowed.
bool run_only_on(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0;
}

TEST(ThreadWait, WaitersSharingOneProcessorWithBusyThreadsAreEachReleased) {
  // Waiters, their setter and two threads that never sleep share one
  // processor: a spinner that yields hands it to a busy thread for a whole
  // time slice, so most spins are starved and the waiters stop spinning for
  // rests. Every wait still ends with the value written before its release,
  // whether it began in a rest, in a spin or after one.
  int cpu = sched_getcpu();
  ASSERT_GE(cpu, 0);
  constexpr int kWaiters = 4;
  constexpr int kRounds = 40;
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  for (int b = 0; b < 2; ++b) {
    busy.emplace_back([&] {
      if (!run_only_on(cpu)) return;
      while (!stop.load(std::memory_order_relaxed)) {
      }
    });
  }
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::pair<ThreadWait*, int*>> jobs;
  std::thread setter([&] {
    run_only_on(cpu);
    int n = 0;
    for (;;) {
      std::pair<ThreadWait*, int*> job;
      {
        std::unique_lock g(m);
        cv.wait(g, [&] { return stop.load() || !jobs.empty(); });
        if (jobs.empty()) return;
        job = jobs.front();
        jobs.pop_front();
      }
      // Now and then later than a spin lasts.
      if (++n % 5 == 0) std::this_thread::sleep_for(300us);
      *job.second = n;
      job.first->set();
    }
  });
  std::atomic<int> wrong{0};
  finishes_within(120s, [&] {
    std::vector<std::thread> waiters;
    for (int w = 0; w < kWaiters; ++w) {
      waiters.emplace_back([&] {
        run_only_on(cpu);
        for (int r = 0; r < kRounds; ++r) {
          ThreadWait wait;
          int slot = 0;
          {
            std::lock_guard g(m);
            jobs.emplace_back(&wait, &slot);
          }
          cv.notify_one();
          wait.wait();
          if (slot <= 0) wrong.fetch_add(1);
        }
      });
    }
    for (auto& t : waiters) t.join();
  });
  {
    std::lock_guard g(m);
    stop.store(true);
  }
  cv.notify_all();
  setter.join();
  for (auto& t : busy) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace bm::runtime
