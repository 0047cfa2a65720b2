#include "runtime/runners.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>
#include <vector>

#include "runtime/runtime.h"

namespace bm::runtime {
namespace {

namespace asio = boost::asio;

// What resumes an idle runner with its next job.
using Resume = asio::async_result<asio::use_awaitable_t<>, void(RunnerJob*)>::handler_type;

// The idle runners of the worker thread this runs on, the most recently idle
// last (its frame is the warmest). A runner goes idle on the worker that ran
// the end of its job and is resumed only by that worker, so the list needs no
// lock, and a caller handing over a job touches nothing the workers hold.
// Made on first use and never destroyed: the runners live as long as the
// runtime's workers.
std::vector<Resume>& idle_here() {
  thread_local std::vector<Resume>* const idle = new std::vector<Resume>();
  return *idle;
}

// Suspends the runner among this worker's idle ones until a job is handed to
// it.
asio::awaitable<RunnerJob*> next_job() {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(RunnerJob*)>(
      [](auto resume) {
        static_assert(std::is_same_v<decltype(resume), Resume>);
        idle_here().push_back(std::move(resume));
      },
      asio::use_awaitable);
}

asio::awaitable<void> runner(RunnerJob* job) {
  for (;;) {
    co_await job->run();
    job = co_await next_job();
  }
}

// On a worker: runs `job` inline on one of this worker's idle runners, or on
// a new runner when it has none.
void start_job(RunnerJob* job) {
  std::vector<Resume>& idle = idle_here();
  if (idle.empty()) {
    asio::co_spawn(Runtime::instance().executor(), runner(job), asio::detached);
    return;
  }
  Resume resume = std::move(idle.back());
  idle.pop_back();
  std::move(resume)(job);
}

}  // namespace

void run_on_runner(RunnerJob& job) {
  asio::post(Runtime::instance().executor(), [job = &job] { start_job(job); });
}

}  // namespace bm::runtime
