// Two processes on one data folder, as the app and its background pass are:
// each replaces settings.json while the other reads and writes it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "frame/default_hooks.h"
#include "instance/service.h"
#include "secrets/encrypted_file_store.h"
#include "settings/settings.h"

namespace bm {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// One writer's step: a settings file whose length changes from write to
// write, so that a mixture of two writes or a cut one does not parse.
bool write_and_read_once(const fs::path& dir, int writer, int i) {
  auto loaded = Settings::load("inst", dir);
  if (!loaded) return false;
  Settings s = std::move(loaded).value();
  s.mount_point = std::string(static_cast<size_t>((i * 37 + writer * 101) % 700), 'a' + writer);
  s.device_name = "writer " + std::to_string(writer) + " step " + std::to_string(i);
  return static_cast<bool>(s.save(dir));
}

// Runs in a child: `steps` writes and reads (forever when negative), then
// leaves with 0 when every one of them succeeded.
[[noreturn]] void writer_process(const fs::path& dir, int writer, int steps) {
  int failures = 0;
  for (int i = 0; steps < 0 || i < steps; ++i) {
    if (!write_and_read_once(dir, writer, i)) ++failures;
  }
  ::_exit(failures == 0 ? 0 : 1);
}

pid_t spawn_writer(const fs::path& dir, int writer, int steps) {
  pid_t pid = ::fork();
  if (pid == 0) writer_process(dir, writer, steps);
  return pid;
}

std::shared_ptr<SecretStore> store_in(const fs::path& dir) {
  secrets::Key key{};
  key.fill(7);
  return std::make_shared<EncryptedFileSecretStore>(dir / "secrets.bin", key);
}

TEST(SettingsProcesses, TwoWritersNeverFailAndEveryReadParses) {
  TempDir tmp(TempDir::memory_base());
  const fs::path dir = tmp.path() / "inst";
  ASSERT_TRUE(Settings::defaults().save(dir));
  pid_t a = spawn_writer(dir, 0, 1500);
  pid_t b = spawn_writer(dir, 1, 1500);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  int bad_reads = 0;
  int reads = 0;
  std::map<pid_t, int> exits;
  while (exits.size() < 2) {
    ++reads;
    if (!Settings::load("inst", dir)) ++bad_reads;
    for (pid_t pid : {a, b}) {
      int status = 0;
      if (!exits.contains(pid) && ::waitpid(pid, &status, WNOHANG) == pid) exits[pid] = status;
    }
  }
  EXPECT_EQ(bad_reads, 0) << "of " << reads;
  for (auto [pid, status] : exits) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer failed: " << status;
  }
  EXPECT_TRUE(Settings::load("inst", dir));
}

TEST(SettingsProcesses, StartSucceedsWhileTwoWritersRunAndAfterBothAreKilled) {
  TempDir tmp(TempDir::memory_base());
  const fs::path dir = tmp.path() / "inst";
  ASSERT_TRUE(Settings::defaults().save(dir));
  std::mt19937 random(20261219);
  const int rounds = 12;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE(round);
    pid_t a = spawn_writer(dir, 0, -1);
    pid_t b = spawn_writer(dir, 1, -1);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    auto svc =
        test::run(Service::start("inst", dir, store_in(dir), false, default_service_hooks()));
    EXPECT_TRUE(svc) << svc.error().display();
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ::kill(a, SIGKILL);
    ::kill(b, SIGKILL);
    ::waitpid(a, nullptr, 0);
    ::waitpid(b, nullptr, 0);
    auto after = Settings::load("inst", dir);
    ASSERT_TRUE(after) << after.error().display();
  }
  // Killed writers leave their temporaries; none of them is ever read.
  auto svc = test::run(Service::start("inst", dir, store_in(dir), false, default_service_hooks()));
  ASSERT_TRUE(svc) << svc.error().display();
}

}  // namespace
}  // namespace bm
