// Crash and concurrency behaviour of the two files an instance replaces whole:
// settings.json and secrets.bin. Children are forked processes; they use the
// blocking file layer directly, since the runtime's threads do not survive a
// fork. A killed process loses nothing that reached the page cache, so these
// run in memory where the flushes are free; the flushes guard against power
// loss, which no test here can stage.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "secrets/encrypted_file_store.h"
#include "secrets/secrets_file.h"
#include "settings/settings.h"

namespace bm {
namespace {

namespace fs = std::filesystem;
using test::run;
using test::TempDir;

secrets::Key test_key() {
  secrets::Key k;
  for (size_t i = 0; i < k.size(); ++i) k[i] = static_cast<uint8_t>(0xA0 ^ i);
  return k;
}

// Version n of the settings: large enough that a torn write would show.
Settings settings_version(uint64_t n) {
  Settings s;
  s.device_name = "v" + std::to_string(n);
  s.speed_down_kbs = n;
  for (int i = 0; i < 40; ++i) {
    s.ca_pem.push_back("-----BEGIN CERTIFICATE-----\n" +
                       std::string(400, char('A' + (n + i) % 26)) +
                       "\n-----END CERTIFICATE-----\n");
  }
  return s;
}

std::string secret_version(uint64_t n) {
  return "v" + std::to_string(n) + ":" + std::string(20000, char('a' + n % 26));
}

// The child: writes version after version of both files until it is killed.
[[noreturn]] void write_forever(const fs::path& dir, uint64_t from) {
  for (uint64_t n = from;; ++n) {
    if (!settings_version(n).save(dir)) ::_exit(2);
    auto out =
        secrets::change_secrets_file(dir / "secrets.bin", test_key(), "big", secret_version(n));
    if (!out.status) ::_exit(3);
  }
}

uint64_t version_of(const std::string& text) {
  return std::stoull(text.substr(1, text.find_first_not_of("0123456789", 1) - 1));
}

TEST(Reliability, KilledWritersNeverLeaveTornFiles) {
  TempDir tmp(TempDir::memory_base());
  fs::path dir = tmp.path() / "inst";
  ASSERT_TRUE(settings_version(0).save(dir));
  ASSERT_TRUE(
      secrets::change_secrets_file(dir / "secrets.bin", test_key(), "big", secret_version(0))
          .status);
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> delay_us(200, 20000);
  uint64_t last_settings = 0, last_secret = 0;
  int progressed = 0;
  constexpr int kKills = 60;
  for (int round = 0; round < kKills; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) write_forever(dir, std::max(last_settings, last_secret) + 1);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;

    // Both files read back whole, as one of the versions written.
    auto s = Settings::load("inst", dir);
    ASSERT_TRUE(s) << "round " << round << ": " << s.error().display();
    uint64_t sv = version_of(s->device_name.value_or("v0"));
    Settings expect = settings_version(sv);
    expect.instance = "inst";
    ASSERT_EQ(s->to_file_text().value(), expect.to_file_text().value()) << "round " << round;
    ASSERT_GE(sv, last_settings);

    auto m = secrets::read_secrets_file(dir / "secrets.bin", test_key());
    ASSERT_TRUE(m) << "round " << round << ": " << m.error().display();
    uint64_t mv = version_of(m->at("big"));
    ASSERT_EQ(m->at("big"), secret_version(mv));
    ASSERT_GE(mv, last_secret);
    if (sv > last_settings || mv > last_secret) ++progressed;
    last_settings = sv;
    last_secret = mv;
  }
  // Evidence that the kills fell among writes, not only before the first one
  // (slow builds start their children late, hence the modest bound).
  EXPECT_GE(progressed, kKills / 5);
}

TEST(Reliability, TwoProcessesChangingOneStoreKeepEveryChange) {
  TempDir tmp(TempDir::memory_base());
  fs::path file = tmp.path() / "inst" / "secrets.bin";
  constexpr int kChanges = 1000;
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (int i = 0; i < kChanges; ++i) {
      auto out = secrets::change_secrets_file(file, test_key(), "child-" + std::to_string(i),
                                              std::to_string(i));
      if (!out.status) ::_exit(3);
    }
    ::_exit(0);
  }
  // This side goes through the store, as an instance does.
  EncryptedFileSecretStore store(file, test_key());
  int failures = 0;
  for (int i = 0; i < kChanges; ++i) {
    failures += !run(store.set("parent-" + std::to_string(i), std::to_string(i)));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(failures, 0);

  auto m = secrets::read_secrets_file(file, test_key());
  ASSERT_TRUE(m) << m.error().display();
  EXPECT_EQ(m->size(), 2u * kChanges);
  int missing = 0;
  for (int i = 0; i < kChanges; ++i) {
    for (const char* who : {"child-", "parent-"}) {
      auto it = m->find(who + std::to_string(i));
      missing += (it == m->end() || it->second != std::to_string(i));
    }
  }
  EXPECT_EQ(missing, 0);
  // The store also sees the other side's changes.
  auto seen = run(store.get("child-999"));
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->value_or(""), "999");
}

}  // namespace
}  // namespace bm
