/*
 * Runs a real pair worker against the devserver and checks when it starts a pass, of which kind,
 * and what it leaves in the log, the journal and the telemetry queue. File events, kicks and timer
 * ticks wake the worker; the rig records each pass with its start time and whether it was full.
 * The tests wait for the first pass and let the rig calm down before they count, since leftovers
 * of the start would otherwise be taken for the effect under test. Where a pass must not happen,
 * they sleep longer than the delay that would have brought it.
 */
#include "pairs/pair_worker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include "client/ops/nodes.h"
#include "core/support/files.h"
#include "core/support/log_catcher.h"
#include "core/support/run.h"
#include "core/support/worker_rig.h"
#include "instance/service.h"
#include "sync/pair_handle.h"
#include "telemetry/telemetry_queue.h"

namespace bm::pairs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::WorkerRig;
using Clock = std::chrono::steady_clock;

// A macro, because a failed ASSERT returns from the function it stands in; inside a helper it
// would not end the test.
#define ASSERT_RIG(r) ASSERT_TRUE((r).ok()) << (r).error()

// A small tree outside the pair: two folders, five files.
void make_tree(const fs::path& root) {
  fs::create_directories(root / "a" / "b");
  for (const char* rel : {"one.txt", "a/two.txt", "a/b/three.txt", "a/b/four.txt", "five.bin"}) {
    test::write_file(root / rel, std::string("content of ") + rel);
  }
}

// Local bursts as people make them: each gives one incremental pass about
// the quiet time after its last event, and nothing more.
TEST(PairWorker, ABurstOfLocalChangesGivesOneIncrementalPass) {
  WorkerRig rig;
  ASSERT_RIG(rig);
  ASSERT_TRUE(rig.start());
  ASSERT_EQ(rig.wait_passes(1), 1u);
  EXPECT_TRUE(rig.passes()[0].full) << "the first pass lists the server";
  rig.quiesce();

  // Both trees are built outside the pair, so making them wakes no watcher and the timed burst is
  // the copying alone.
  make_tree(rig.tmp.path() / "src");
  make_tree(rig.tmp.path() / "src2");
  fs::create_directories(rig.local / "moved-away");
  const std::string q = "'";
  struct Row {
    std::string name;
    std::string command;
  };
  const std::string src = rig.tmp.path().string();
  const std::string dst = rig.local.string();
  // The order matters: the mv takes the folder that the cp row made. The trailing slash on the
  // rsync source copies the folder's contents, not the folder itself.
  const Row rows[] = {
      {"cp -r", "cp -r " + q + src + "/src" + q + " " + q + dst + "/copied" + q},
      {"rsync -a", "rsync -a " + q + src + "/src2/" + q + " " + q + dst + "/synced/" + q},
      {"mv of a folder",
       "mv " + q + dst + "/copied" + q + " " + q + dst + "/moved-away/copied" + q},
  };
  for (const Row& row : rows) {
    size_t before = rig.passes().size();
    ASSERT_EQ(std::system(row.command.c_str()), 0) << row.command;
    // Read once the command has exited, a little after its real last event, so the measured delay
    // can come out slightly short. The range of 1.4 to 2.6 s leaves room for that and for a busy
    // machine.
    auto last_event = Clock::now();
    ASSERT_EQ(rig.wait_passes(before + 1), before + 1) << row.name;
    auto pass = rig.passes()[before];
    EXPECT_FALSE(pass.full) << row.name;
    auto delay = pass.at - last_event;
    EXPECT_GE(delay, 1400ms) << row.name;
    EXPECT_LT(delay, 2600ms) << row.name;
    rig.settle();
    // Gives an unwanted second pass time to show up before the count is compared.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(rig.passes().size(), before + 1) << row.name << ": exactly one pass";
  }
  auto top = test::run(client::list_children(rig.fx.drive().client(), rig.config.remote_root_id));
  ASSERT_TRUE(top);
  std::set<std::string> names;
  // "copied" is not looked for at the top, as the last row moved it into "moved-away".
  for (const auto& n : *top) names.insert(n.name);
  EXPECT_TRUE(names.count("synced") && names.count("moved-away"))
      << "the bursts reached the server";
}

TEST(PairWorker, AFailedPassGivesOneWarningAndOneFullPassAfterTheRetryDelay) {
  WorkerOptions options;
  options.retry = 1s;
  WorkerRig rig(options);
  ASSERT_RIG(rig);
  ASSERT_TRUE(rig.start());
  ASSERT_EQ(rig.wait_passes(1), 1u);
  rig.quiesce();

  // Set up after the first pass, so it catches lines from the failing pass and its retry alone.
  test::LogCatcher log;
  // The listing of the remote root fails once. The kick asks for a full pass, which needs this
  // listing, and the retry then gets the server's real answer.
  rig.fx.script({{"path", "/api/client/v1/nodes/" + rig.config.remote_root_id + "/children"},
                 {"method", "GET"},
                 {"status", 500},
                 {"body", {{"error", {{"code", "internal"}, {"message", "сбой"}}}}}});
  rig.handle()->kick->notify();
  ASSERT_EQ(rig.wait_passes(2), 2u);
  rig.settle();
  // Taken after the pass has settled, so part of the 1 s retry delay may already be gone; hence
  // the lower bound of 800 ms.
  auto failed_at = Clock::now();
  EXPECT_EQ(log.matching("WARN bm_core::service: сверка: ").size(), 1u);
  ASSERT_EQ(rig.wait_passes(3, 3s), 3u);
  auto retry = rig.passes()[2];
  EXPECT_TRUE(retry.full);
  EXPECT_GE(retry.at - failed_at, 800ms);
  rig.settle();
  // Longer than the retry delay, so a retry that kept repeating would be seen here.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(rig.passes().size(), 3u) << "the retry went through: no more passes";
  EXPECT_EQ(log.matching("сверка: ").size(), 1u);
}

TEST(PairWorker, PausedOrOnAPausedNetworkEveryWakeUpPassesWithoutAPass) {
  WorkerOptions options;
  options.quiet = 200ms;
  options.daily = 700ms;  // ticks come often
  WorkerRig rig(options);
  ASSERT_RIG(rig);
  ASSERT_TRUE(rig.start());
  ASSERT_EQ(rig.wait_passes(1), 1u);
  rig.quiesce();
  auto service = rig.fx.service();

  // Goes through the settings as a user's change would, and touches this pair alone. The id and
  // the flag are captured by value, so the change does not depend on this lambda's locals.
  auto pause = [&](bool paused) {
    auto id = rig.config.id;
    ASSERT_TRUE(test::run(service->change_settings([id, paused](Settings& s) {
      for (auto& p : s.pairs) p.paused = p.id == id ? paused : p.paused;
    })));
  };
  struct Row {
    std::string name;
    std::function<void()> hold;
    std::function<void()> release;
  };
  // The second row releases only the metered flag and leaves wifi_only on, which shows that the
  // setting by itself holds nothing back.
  const Row rows[] = {
      {"paused", [&] { pause(true); }, [&] { pause(false); }},
      {"metered network with sync on Wi-Fi only",
       [&] {
         service->network().wifi_only = true;
         service->network().metered = true;
       },
       [&] { service->network().metered = false; }},
  };
  int n = 0;
  for (const Row& row : rows) {
    row.hold();
    size_t before = rig.passes().size();
    rig.handle()->kick->notify();
    // A new name for each row, so that the write is a fresh file and the watcher has something to
    // report.
    test::write_file(rig.local / ("f" + std::to_string(++n)), "x");
    // The notice is due after the quiet 200 ms and the ticks at about 700 and 1400 ms, so all of
    // them fall within the 1800 ms.
    std::this_thread::sleep_for(1800ms);  // a kick, a notice and two ticks
    EXPECT_EQ(rig.passes().size(), before) << row.name;
    row.release();
    // The kick brings a prompt wake-up after the release. A tick may add a pass of its own, so the
    // count is checked as greater, not equal.
    rig.handle()->kick->notify();
    EXPECT_GT(rig.wait_passes(before + 1, 3s), before) << row.name << ": runs again";
    rig.quiesce();
  }
}

TEST(PairWorker, APassThatDidWorkIsReportedInTheJournalAndTheTelemetryQueue) {
  WorkerOptions options;
  options.quiet = 200ms;
  WorkerRig rig(options);
  ASSERT_RIG(rig);
  ASSERT_TRUE(rig.start());
  ASSERT_EQ(rig.wait_passes(1), 1u);
  rig.quiesce();
  // The first pass is never reported.
  EXPECT_TRUE(rig.fx.journal().empty());

  test::write_file(rig.local / "new.txt", "новый");
  ASSERT_EQ(rig.wait_passes(2), 2u);
  rig.quiesce();
  auto journal = rig.fx.journal();
  ASSERT_EQ(journal.size(), 1u) << journal.dump();
  EXPECT_EQ(journal[0]["kind"], "sync");
  // One file went up and nothing else happened. Such an upload gets its journal row but no
  // telemetry event, which is why the queue is still empty afterwards.
  EXPECT_EQ(journal[0]["text"], "«Пара»: отправлено 1, получено 0, удалено 0, конфликтов 0");

  // A file from the server is a "sync_add" of one.
  ASSERT_TRUE(test::run(rig.fx.service()->telemetry()->pending()) == 0u);
  // Written outside the pair and uploaded by command, so the pair meets the file as a change on
  // the server and has to download it.
  fs::create_directories(rig.tmp.path() / "up");
  test::write_file(rig.tmp.path() / "up" / "remote.txt", "с сервера");
  auto up = rig.fx.reply({{"cmd", "upload_file"},
                          {"path", (rig.tmp.path() / "up" / "remote.txt").string()},
                          {"parent_id", rig.config.remote_root_id}});
  ASSERT_EQ(up["ok"], true) << up.dump();
  // Counted again here, as the upload may already have led to a pass.
  size_t before = rig.passes().size();
  rig.handle()->kick->notify();
  ASSERT_GT(rig.wait_passes(before + 1), before);
  rig.quiesce();
  auto lines = rig.fx.service()->telemetry()->read_lines();
  ASSERT_EQ(lines.size(), 1u);
  auto event = nlohmann::json::parse(lines[0]);
  EXPECT_EQ(event["type"], "sync_add");
  EXPECT_EQ(event["count"], 1);
  // The window is in whole seconds and at least 1, even for a pass that took less.
  EXPECT_EQ(event["window_s"], 1);
}

// A folder that cannot be watched does not keep the pair down: kicks run
// full passes (which wait while the folder is missing), and the watcher
// comes up after the first pass that finds the folder.
TEST(PairWorker, APairWhoseFolderCannotBeWatchedStillRunsAndWatchesLater) {
  WorkerOptions options;
  options.quiet = 200ms;
  // The second argument leaves the pair's local folder uncreated.
  WorkerRig rig(options, false);
  ASSERT_RIG(rig);
  // Has to exist before the start, because the first try to watch the folder already logs the
  // warning.
  test::LogCatcher log;
  ASSERT_TRUE(rig.start());
  ASSERT_TRUE(rig.handle()) << "the pair runs";
  ASSERT_EQ(rig.wait_passes(1), 1u);
  rig.settle();
  rig.handle()->kick->notify();
  ASSERT_EQ(rig.wait_passes(2), 2u);
  rig.settle();
  EXPECT_EQ(log.matching("WARN bm_core::service: наблюдение за папкой: ").size(), 1u)
      << "logged once, not at every try";
  auto journal = rig.fx.journal();
  ASSERT_FALSE(journal.empty());
  EXPECT_NE(journal[0]["text"].get<std::string>().find("не найдена"), std::string::npos);

  fs::create_directories(rig.local);
  // Nothing watches yet, so the new folder goes unnoticed until a kick runs a pass.
  rig.handle()->kick->notify();
  ASSERT_EQ(rig.wait_passes(3), 3u);
  rig.settle();
  // No kick follows this write; an incremental pass can therefore come only from the watcher.
  test::write_file(rig.local / "seen.txt", "x");
  ASSERT_EQ(rig.wait_passes(4, 3s), 4u) << "the watcher started after the pass";
  EXPECT_FALSE(rig.passes()[3].full);
}

TEST(PairWorker, AWaitingStopReturnsOnlyAfterTheRunningPass) {
  WorkerOptions options;
  WorkerRig rig(options);
  ASSERT_RIG(rig);
  ASSERT_TRUE(rig.start());
  ASSERT_EQ(rig.wait_passes(1), 1u);
  rig.settle();
  // The request is passed on to the server after 1.5 s, which keeps the pass running long enough
  // for the stop to arrive in the middle of it.
  rig.fx.script({{"path", "/api/client/v1/nodes/" + rig.config.remote_root_id + "/children"},
                 {"method", "GET"},
                 {"pass", true},
                 {"delay_ms", 1500}});
  auto handle = rig.handle();
  handle->kick->notify();
  ASSERT_EQ(rig.wait_passes(2), 2u);
  // Until the pass holds the run lock.
  while (handle->engine->run_lock().try_lock()) {
    handle->engine->run_lock().unlock();
    std::this_thread::sleep_for(5ms);
  }
  auto asked = Clock::now();
  test::run(sync::stop_pair_worker(*handle, true));
  // Some of the 1.5 s has passed before the clock is read, so 1.2 s is enough to show that the
  // stop waited for the pass.
  EXPECT_GE(Clock::now() - asked, 1200ms);
  EXPECT_TRUE(handle->engine->run_lock().try_lock()) << "no pass runs any more";
  handle->engine->run_lock().unlock();
  handle->kick->notify();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(rig.passes().size(), 2u) << "a stopped worker runs nothing";
}

}  // namespace
}  // namespace bm::pairs
