#include "runtime/runners.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>
#include <utility>
#include <vector>

#include "runtime/runtime.h"

namespace bm::runtime {
namespace {

namespace asio = boost::asio;

// What resumes an idle runner with its next job.
using Resume = asio::async_result<asio::use_awaitable_t<>, void(RunnerJob*)>::handler_type;

// The idle runners, the most recently idle last (its frame is the warmest).
// Made on first use and never destroyed: the runners live as long as the
// runtime's workers.
struct Idle {
  std::mutex mutex;
  std::vector<Resume> runners;
};

Idle& idle() {
  static Idle* const i = new Idle();
  return *i;
}

// Suspends the runner among the idle ones until a job is handed to it.
asio::awaitable<RunnerJob*> next_job() {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(RunnerJob*)>(
      [](auto resume) {
        static_assert(std::is_same_v<decltype(resume), Resume>);
        Idle& i = idle();
        std::lock_guard g(i.mutex);
        i.runners.push_back(std::move(resume));
      },
      asio::use_awaitable);
}

asio::awaitable<void> runner(RunnerJob* job) {
  for (;;) {
    co_await job->run();
    job = co_await next_job();
  }
}

}  // namespace

void run_on_runner(RunnerJob& job) {
  Idle& i = idle();
  std::unique_lock g(i.mutex);
  if (i.runners.empty()) {
    g.unlock();
    asio::co_spawn(Runtime::instance().executor(), runner(&job), asio::detached);
    return;
  }
  Resume resume = std::move(i.runners.back());
  i.runners.pop_back();
  g.unlock();
  asio::post(Runtime::instance().executor(),
             [resume = std::move(resume), job = &job]() mutable { std::move(resume)(job); });
}

}  // namespace bm::runtime
