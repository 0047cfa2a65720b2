// The storage loop: its interval, which storage reports, how a stop ends it,
// and the user step against the devserver.

#include "loops/storage_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/support/instance_fixture.h"
#include "core/support/loop_seams.h"
#include "core/support/run.h"
#include "instance/service.h"
#include "instance/storage_entry.h"
#include "policy/policy_store.h"

namespace bm::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

TEST(StorageLoopInterval, ThePolicysReportIntervalAtLeastThirtySeconds) {
  struct Row {
    std::optional<uint64_t> report_interval_s;
    bool policy;
    std::chrono::seconds wait;
  };
  // Values below 30 are raised to 30 s, so 10 and 0 both wait 30 s while 31 is kept. There is no
  // upper cap at 100000 s. Without a policy, or with one that names no interval, the wait is 600
  // s.
  const Row rows[] = {
      {10, true, 30s},
      {31, true, 31s},
      {0, true, 30s},
      {100000, true, 100000s},
      {std::nullopt, true, 600s},
      {std::nullopt, false, 600s},
  };
  for (const Row& row : rows) {
    std::optional<api::Policy> policy;
    if (row.policy) {
      policy.emplace();
      policy->report_interval_s = row.report_interval_s;
    }
    EXPECT_EQ(loops::storage_loop_interval(policy), row.wait)
        << row.report_interval_s.value_or(0) << " " << row.policy;
  }
}

// Gives each test two storages and one shared effect log. The loops run beside the test body, so
// the tests line up with them through the gate timers instead of sleeping.
class StorageLoop : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fx.ok()) << fx.error(); }

  // The seams come by value and get their timer replaced here, so two loops can start from the
  // same set and still have a gate each. The future becomes ready when the loop ends.
  std::future<bool> start(const std::string& key, const std::shared_ptr<GateTimer>& timer,
                          loops::LoopSeams seams) {
    seams.timer = timer;
    return spawn_loop(loops::storage_loop(fx.service(), fx.entry(key), std::move(seams)));
  }

  // The order counts: "main" comes first and is therefore the storage that sends the self-check.
  InstanceFixture fx{nullptr, {StorageSeed{"main"}, StorageSeed{"second"}}};
  std::shared_ptr<EffectLog> effects = std::make_shared<EffectLog>();
};

TEST_F(StorageLoop, OnlyTheFirstStorageReportsAndThePolicyOfTheTickSetsTheWait) {
  auto main_timer = std::make_shared<GateTimer>();
  auto second_timer = std::make_shared<GateTimer>();
  auto seams = recording_seams(main_timer, effects);
  // The tick of this iteration stores the policy its wait then follows.
  seams.maintenance_tick = [this](
                               std::shared_ptr<Service> s,
                               std::shared_ptr<StorageEntry> e) -> boost::asio::awaitable<Status> {
    effects->add("tick " + e->config.key);
    api::Policy policy;
    policy.report_interval_s = 45;
    s->policy()->set(policy);
    co_return Status{};
  };
  auto main = start("main", main_timer, seams);
  // Waiting for the first pause of "main" before "second" starts fixes the order of the effects
  // checked below. The 45 s come from the policy that this very iteration stored, so the interval
  // is read after the tick.
  EXPECT_EQ(main_timer->wait_pauses(1), std::vector<std::chrono::seconds>{45s});
  auto second = start("second", second_timer, seams);
  EXPECT_EQ(second_timer->wait_pauses(1), std::vector<std::chrono::seconds>{45s});
  EXPECT_EQ(effects->taken(), (std::vector<std::string>{"tick main", "self-check", "tick second"}));
  main_timer->release();
  // The released gate ends the first wait, and the second recorded pause shows that a whole
  // further iteration is over. It added a tick and a self-check to the three effects so far, which
  // makes five.
  EXPECT_EQ(main_timer->wait_pauses(2).size(), 2u);
  EXPECT_EQ(effects->taken().size(), 5u) << "the next iteration ticks and reports again";
  // Both loops have to end within the test, because the tick's lambda uses the fixture through
  // this.
  fx.entry("main")->stop.raise();
  fx.entry("second")->stop.raise();
  EXPECT_TRUE(ended(main));
  EXPECT_TRUE(ended(second));
}

TEST_F(StorageLoop, AStopDuringTheStepsEndsTheLoopAtItsWait) {
  auto timer = std::make_shared<GateTimer>();
  auto seams = recording_seams(timer, effects);
  // This step raises the stop and then fails as well. The error must not lead to a retry or a
  // pause: the loop finishes its steps and sees the stop when it comes to wait.
  seams.send_self_check = [this](std::shared_ptr<Service> s) -> boost::asio::awaitable<Status> {
    effects->add("self-check");
    (co_await s->storages().find("main"))->stop.raise();
    co_return CoreError::message("сервер отказал");
  };
  auto loop = start("main", timer, seams);
  ASSERT_TRUE(ended(loop));
  EXPECT_TRUE(timer->pauses().empty()) << "no interval after the stop";
  EXPECT_EQ(effects->taken(), (std::vector<std::string>{"tick main", "self-check"}));
}

TEST_F(StorageLoop, AStopDuringTheWaitEndsTheLoopAtOnceAndAnEarlierStopDoesNot) {
  // Nobody listens yet, so this stop is lost on the loop started afterwards. A stop counts from
  // the loop's start on, which lets a storage be started again after an earlier stop.
  fx.entry("main")->stop.raise();
  auto timer = std::make_shared<GateTimer>();
  auto loop = start("main", timer, recording_seams(timer, effects));
  EXPECT_EQ(timer->wait_pauses(1), std::vector<std::chrono::seconds>{600s});
  // The gate is never released in this test, so the loop stays in its wait until the second stop
  // ends it.
  EXPECT_FALSE(ended(loop, 50ms));
  fx.entry("main")->stop.raise();
  EXPECT_TRUE(ended(loop));
}

TEST_F(StorageLoop, TheUserStepKeepsTheNameRules) {
  struct Row {
    json me;
    std::optional<std::string> shown;
  };
  // The login stands in only when display_name is absent. An empty display_name is a value of its
  // own and is shown as an empty string; with neither field there is no label at all.
  const Row rows[] = {
      {{{"display_name", "Анна Петрова"}, {"login", "anna"}}, "Анна Петрова"},
      {{{"login", "anna"}}, "anna"},
      {{{"display_name", ""}, {"login", "anna"}}, ""},
      {{{"display_name", " Анна "}}, " Анна "},  // as sent, not trimmed
      {json::object(), std::nullopt},
  };
  auto entry = fx.entry("main");
  for (const Row& row : rows) {
    fx.drive().server().control().script("GET", "/api/client/v1/me",
                                         {{"status", 200}, {"body", row.me}});
    // Each row runs against the same entry, so a step must also clear what the row before it left.
    // The last row relies on that to reach nullopt.
    run(loops::refresh_user(*fx.service(), *entry));
    EXPECT_EQ(run(entry->user_label.get()), row.shown) << row.me.dump();
    auto user = run(entry->user.get());
    ASSERT_TRUE(user);
    EXPECT_EQ(user->login,
              row.me.contains("login") ? std::optional<std::string>("anna") : std::nullopt);
  }
  // A failed GET me leaves both cells as they were.
  fx.drive().server().control().script(
      "GET", "/api/client/v1/me",
      {{"status", 500}, {"body", {{"error", {{"code", "internal"}, {"message", "m"}}}}}});
  run(loops::refresh_user(*fx.service(), *entry));
  // The last row left no label but a stored user, so the second check is the one that would notice
  // a cell emptied by the failure.
  EXPECT_EQ(run(entry->user_label.get()), std::nullopt);
  EXPECT_TRUE(run(entry->user.get()));
}

// The loops of the build's hooks: a storage signed in at start gets them, one
// without a sign-in does not.
TEST(SpawnedLoops, ASignedInStorageFollowsItsFeedTicksAndReports) {
  // The last argument turns on the real loops, so no seams or gate timers are involved here and
  // the test has to poll.
  InstanceFixture fx(nullptr, {StorageSeed{"main"}, StorageSeed{"idle", false, false}},
                     json::object(), {}, true);
  ASSERT_TRUE(fx.ok()) << fx.error();
  // The bring-up's settling empties the request log; the counters keep all.
  auto count = [&](const std::string& method, const std::string& route) {
    json counters = fx.drive().control("GET", "/counters")["counters"];
    int n = 0;
    for (const auto& [key, value] : counters.items()) {
      if (key.rfind(method + " ", 0) == 0 && key.size() >= route.size() &&
          key.compare(key.size() - route.size(), route.size(), route) == 0) {
        n += value.get<int>();
      }
    }
    return n;
  };
  // Waits up to about 10 s (1000 times 10 ms) and leaves at the first report, so a quick run costs
  // little.
  for (int i = 0; i < 1000 && count("POST", "/diagnostics") == 0; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  // One is exact: the loop's wait is never under 30 s, so no second report is due yet, and "idle"
  // sends none.
  EXPECT_EQ(count("POST", "/diagnostics"), 1) << "main is the first storage";
  EXPECT_GE(count("GET", "/policy"), 1) << "the tick";
  EXPECT_GE(count("GET", "/changes"), 1);
  EXPECT_TRUE(fx.service()->policy()->get()) << "the tick stored the policy";
  // Sign-out raises the stop of both loops.
  fx.ok_call({{"cmd", "logout"}, {"storage_key", "main"}});
}

}  // namespace
}  // namespace bm::test
