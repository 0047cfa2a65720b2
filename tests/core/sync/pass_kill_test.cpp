// A child process running passes is killed with SIGKILL at random moments,
// with edits on both sides between the kills; afterwards clean passes leave
// both sides equal, every edit where it belongs and nothing lost.
//
// BM_SYNC_KILL_FILES (100 here) and BM_SYNC_KILL_ROUNDS (6 here) size it;
// BM_SYNC_KILL_SEED fixes the seed (printed with every failure).

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/support/live_client.h"
#include "core/support/run.h"
#include "core/support/sync_fixture.h"
#include "sync/pass.h"

extern char** environ;

namespace bm::sync {
namespace {

using test::SyncWorld;

uint64_t env_or(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::strtoull(v, nullptr, 10) : fallback;
}

// Starts this test binary again as the child that runs passes on the pair
// of `w`, its output thrown away.
pid_t start_child(SyncWorld& w) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<std::string> env_text;
  for (const auto& [k, v] : w.child_env()) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=SyncKill.Child";
  char* argv[] = {self.data(), filter.data(), nullptr};
  pid_t pid = 0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// The child: signs in to the parent's devserver and runs passes until it is
// killed. Skipped unless the parent started it.
TEST(SyncKill, Child) {
  if (std::getenv("BM_SYNC_CHILD_SERVER") == nullptr) {
    GTEST_SKIP() << "runs only as the child of PassesKilledAtRandom";
  }
  using test::run;
  auto engine = test::child_engine();
  ASSERT_TRUE(engine);
  for (;;) (void)run(sync_pass(engine, true));
}

TEST(SyncKill, PassesKilledAtRandomLoseNothing) {
  const uint64_t seed =
      env_or("BM_SYNC_KILL_SEED",
             static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  const uint64_t files = env_or("BM_SYNC_KILL_FILES", 100);
  const uint64_t rounds = env_or("BM_SYNC_KILL_ROUNDS", 6);
  SCOPED_TRACE("BM_SYNC_KILL_SEED=" + std::to_string(seed));
  std::mt19937_64 rng(seed);
  SyncWorld w;
  ASSERT_TRUE(w.ok()) << w.error();
  std::map<std::string, std::string> want;  // path -> content at the end; "" = absent
  for (uint64_t i = 0; i < files; ++i) {
    std::string p = "f" + std::to_string(i % 20) + "/file-" + std::to_string(i) + ".txt";
    std::string c = "original " + std::to_string(i);
    w.write_local(p, c);
    want[p] = c;
  }
  auto first = w.sync_once();
  ASSERT_TRUE(first.errors.empty());

  // Each path is changed at most once, by one side, so its final state is
  // known whatever the kills interrupted.
  std::vector<std::string> untouched;
  for (const auto& [p, c] : want) untouched.push_back(p);
  std::shuffle(untouched.begin(), untouched.end(), rng);

  w.engine().reset();  // the database belongs to the child while it runs
  for (uint64_t round = 0; round < rounds && !untouched.empty(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const pid_t pid = start_child(w);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + rng() % 450));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    for (int i = 0; i < 4 && !untouched.empty(); ++i) {
      std::string p = untouched.back();
      untouched.pop_back();
      std::string c = "edit " + std::to_string(round) + "/" + std::to_string(i);
      switch (rng() % 4) {
        case 0:
          w.write_local(p, c);
          want[p] = c;
          break;
        case 1:
          w.write_remote(p, c);
          want[p] = c;
          break;
        case 2:
          std::filesystem::remove(w.local_root() / p);
          want[p] = "";
          break;
        default:
          w.delete_remote(p);
          want[p] = "";
      }
    }
  }
  w.reopen();
  for (int i = 0; i < 2; ++i) {
    auto s = w.sync_once();
    EXPECT_TRUE(s.errors.empty()) << s.errors.front();
  }
  EXPECT_TRUE(w.sides_agree());
  auto local = w.local_listing();
  for (const auto& [p, c] : want) {
    SCOPED_TRACE(p);
    if (c.empty()) {
      EXPECT_FALSE(local.contains(p));
    } else {
      EXPECT_EQ(local[p], c);
    }
  }
  size_t files_now = 0;
  for (const auto& [p, c] : local) files_now += c != "/" ? 1 : 0;
  size_t want_files = 0;
  for (const auto& [p, c] : want) want_files += c.empty() ? 0 : 1;
  EXPECT_EQ(files_now, want_files);  // no copies, nothing extra
}

// A pass killed after some uploads finished, while the server holds the
// answer of the next one: whatever rows of those uploads the kill took with
// it, the next passes send none of them again and keep no copy of any.
TEST(SyncKill, KilledAfterUploadsFinishedSendsNoneAgain) {
  constexpr int kFiles = 30;
  constexpr int kFinished = 12;
  SyncWorld w;
  ASSERT_WORLD(w);
  for (int i = 0; i < kFiles; ++i) {
    w.write_local("batch/file-" + std::to_string(100 + i) + ".txt", "content " + std::to_string(i));
  }
  const std::string complete = "/api/client/v1/uploads/{upload_id}/complete";
  w.drive().script({{"method", "POST"}, {"path", complete}, {"pass", true}, {"times", kFinished}});
  // The next completion is carried out, its answer held back.
  w.drive().script({{"method", "POST"}, {"path", complete}, {"pass", true}, {"delay_ms", 30000}});
  w.engine().reset();  // the database belongs to the child while it runs
  const pid_t pid = start_child(w);
  ASSERT_GT(pid, 0);
  size_t on_server = 0;
  for (int i = 0; i < 400 && on_server <= kFinished; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    on_server = 0;
    for (const auto& [path, node] : w.remote_tree()) on_server += node.is_folder() ? 0 : 1;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_EQ(on_server, kFinished + 1u)
      << "the child held at the completion after the finished ones";
  w.drive().control("DELETE", "/script");
  (void)w.drive().take_requests();

  w.reopen();
  for (int i = 0; i < 2; ++i) {
    auto s = w.sync_once();
    EXPECT_TRUE(s.errors.empty()) << s.errors.front();
    EXPECT_EQ(s.conflicts, 0u);
  }
  size_t opened = 0;
  for (const auto& r : w.drive().take_requests()) {
    opened += r.method == "POST" && r.target == "/api/client/v1/uploads" ? 1 : 0;
  }
  EXPECT_EQ(opened, kFiles - on_server) << "only the files the server never had are sent";
  EXPECT_TRUE(w.sides_agree());
  EXPECT_EQ(w.local_listing().size(), kFiles + 1u) << "the folder and its files, no copies";
  EXPECT_EQ(w.engine()->db().count(), kFiles + 1u);
}

}  // namespace
}  // namespace bm::sync
