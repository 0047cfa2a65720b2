#pragma once

// A started instance with one sync pair whose worker runs with the times a
// test gives: the devserver folder "Пара" as the server side, a temporary
// local folder, and the record of every pass the worker started.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/support/instance_fixture.h"
#include "core/support/temp_dir.h"
#include "pairs/pair_worker.h"
#include "settings/storage_config.h"

namespace bm::sync {
struct PairHandle;
}

namespace bm {
class Service;
}

namespace bm::test {

// Takes every pair out of the service's map and stops its worker, waiting
// for the pass in progress: services live until the process ends, and a
// test's workers must not go on into later tests.
void stop_all_pairs(Service& service);

class WorkerRig {
 public:
  using Clock = std::chrono::steady_clock;
  struct Pass {
    Clock::time_point at;
    bool full;
  };

  // With `make_local` false the local folder does not exist at the start.
  explicit WorkerRig(pairs::WorkerOptions options = {}, bool make_local = true);
  // Stops the worker: the service outlives the test, its worker must not.
  ~WorkerRig();

  bool ok() const { return error_.empty() && fx.ok(); }
  std::string error() const { return fx.ok() ? error_ : fx.error(); }

  // Brings the pair up (the worker's first pass follows at once).
  Status start();
  // Waits (up to `limit`) until `n` passes have started; gives how many did.
  size_t wait_passes(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Returns when every pass that started has ended and been reported.
  void settle();
  // Settles, then waits for the quiet time and a little more, until no pass
  // started meanwhile: the notices that a pass's own writes cause are spent.
  void quiesce();
  std::vector<Pass> passes();
  std::shared_ptr<sync::PairHandle> handle();

  InstanceFixture fx;
  TempDir tmp;
  std::filesystem::path local;
  PairConfig config;

 private:
  pairs::WorkerOptions options_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Pass> passes_;
  size_t done_ = 0;
  std::string error_;
};

}  // namespace bm::test
