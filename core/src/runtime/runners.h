#pragma once

#include <boost/asio/awaitable.hpp>

namespace bm::runtime {

// One piece of work handed to a runner: a task that a thread outside the
// runtime waits for.
class RunnerJob {
 public:
  virtual ~RunnerJob() = default;
  // Runs the work to its end on a worker and reports its outcome to whoever
  // waits for it, also when it ends by an exception (run() never throws).
  // After the report, run() touches the job no more, so the waiter may
  // destroy it then.
  virtual boost::asio::awaitable<void> run() = 0;
};

// Starts `job` on the runtime's workers; `job` must live until its run()
// reported. Thread-safe, and never waits for the workers.
//
// (The runners are coroutines that live for the process: the worker that
// takes the job resumes one of its own idle runners with it, which runs it
// inline and goes back to that worker's idle ones, or starts a new runner when
// it has none idle. Compared with a co_spawn per job, this spares the workers
// the new coroutine thread and the extra trip through the scheduler that
// co_spawn makes at the end of a task that never suspended, which wakes the
// other worker for nothing; and since each worker keeps its own idle runners,
// the callers handing over jobs share no lock with the workers beyond the
// scheduler's own.)
void run_on_runner(RunnerJob& job);

}  // namespace bm::runtime
