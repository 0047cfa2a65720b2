#include "sync/pair_handle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "policy/policy_store.h"
#include "sync/pass.h"

namespace bm::sync {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The stop as a task of its own, to see whether it has returned.
std::future<bool> start_stop(const PairHandle& handle, bool wait) {
  return test::spawn_future(test::detail::finish(stop_pair_worker(handle, wait)));
}

class PairHandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp_.path() / "local");
    PairConfig c;
    c.id = "p1";
    c.storage_key = "s";
    c.local_path = (tmp_.path() / "local").string();
    c.remote_root_id = "root-id";
    auto engine = PairEngine::open(nullptr, std::make_shared<PolicyStore>(), c,
                                   tmp_.path() / "sync", "device");
    ASSERT_TRUE(engine) << engine.error().display();
    handle_.engine = *engine;
  }
  test::TempDir tmp_;
  PairHandle handle_;
};

TEST_F(PairHandleTest, AWaitingStopReturnsOnlyAfterTheRunningPassEnded) {
  // A pass in progress holds the run lock.
  ASSERT_TRUE(handle_.engine->run_lock().try_lock());
  auto stopped = start_stop(handle_, true);
  EXPECT_EQ(stopped.wait_for(200ms), std::future_status::timeout);
  handle_.engine->run_lock().unlock();
  EXPECT_EQ(stopped.wait_for(5s), std::future_status::ready);
  // The worker sees the stop whenever it comes to wait.
  auto worker_wait = test::spawn_future(test::detail::finish(handle_.stop->wait()));
  EXPECT_EQ(worker_wait.wait_for(5s), std::future_status::ready);
}

TEST_F(PairHandleTest, AStopWithoutWaitingReturnsAtOnce) {
  ASSERT_TRUE(handle_.engine->run_lock().try_lock());
  auto stopped = start_stop(handle_, false);
  EXPECT_EQ(stopped.wait_for(5s), std::future_status::ready);
  handle_.engine->run_lock().unlock();
}

TEST_F(PairHandleTest, APassOfAStoppedPairChangesNothing) {
  test::run(stop_pair_worker(handle_, true));
  // No client: a pass that went past its gates would fail on the listing.
  auto pass = test::run(sync_pass(handle_.engine, true));
  ASSERT_TRUE(pass) << pass.error().display();
  EXPECT_EQ(pass->stopped, "синхронизация пары остановлена");
}

}  // namespace
}  // namespace bm::sync
