// Attaching the configured storages at the start: each storage's client with
// its stored sign-in, the shared speed limits, its entry in the storages map,
// and which of the storage's tasks start in full and in light mode.

#include <gtest/gtest.h>

#include <algorithm>

#include "api/token.h"
#include "core/support/client_fixture.h"
#include "core/support/files.h"
#include "core/support/log_catcher.h"
#include "core/support/service_hooks.h"
#include "core/support/temp_dir.h"
#include "instance/storage_entry.h"
#include "telemetry/telemetry_queue.h"

namespace bm::test {
namespace {

namespace fs = std::filesystem;
using test::MemorySecretStore;
using test::TempDir;
using test::write_file;

// A sign-in record issued now with an hour to live, in the serialized form the secret store holds.
std::string valid_tokens() {
  api::StoredTokens t = test::record(Timestamp::now(), 3600);
  return api::write_stored_tokens(t);
}

// An instance together with the log its hooks write to. The service stays null when the opening
// failed, so tests assert it before use.
struct Started {
  std::shared_ptr<Service> service;
  std::shared_ptr<HookLog> hooks = std::make_shared<HookLog>();
};

// Starts an instance whose settings.json is `settings` and whose store holds
// `secrets`.
Started start(const fs::path& dir, const std::string& settings,
              std::map<std::string, std::string> secrets, bool light = false) {
  fs::create_directories(dir);
  write_file(dir / "settings.json", settings);
  auto store = std::make_shared<MemorySecretStore>();
  // Filled before open, because the stored sign-in is looked up while the storages are being
  // attached.
  store->values = std::move(secrets);
  Started s;
  auto p = params(dir, store, light);
  p.hooks = recording_hooks(s.hooks);
  auto svc = open(std::move(p));
  // EXPECT and not ASSERT, since ASSERT needs a function returning void; the caller notices the
  // failure by the null service.
  EXPECT_TRUE(svc) << (svc ? "" : svc.error().display());
  if (svc) s.service = std::move(svc).value();
  // Full mode starts background tasks that may still be using the instance when the test body
  // ends, so it is kept alive until the process exits.
  if (!light) keep_until_exit(s.service);
  return s;
}

// The trailing slash in s2's address and the two different speeds are deliberate: they show the
// address being normalized and the directions not being swapped.
const std::string kTwo = R"({"storages": [
  {"key": "s1", "server": "https://one.example"},
  {"key": "s2", "server": "https://two.example/base/", "title": "Two"}],
  "speed_down_kbs": 5, "speed_up_kbs": 7})";

TEST(AttachStorage, FullModeRestoresSignInSharesLimitsAndStartsTheTasks) {
  TempDir tmp;
  // The record is stored under "tokens:" plus the storage key, and only s2 has one, so s1 comes up
  // signed out.
  Started s = start(tmp.path() / "inst", kTwo, {{"tokens:s2", valid_tokens()}});
  ASSERT_TRUE(s.service);
  Service& svc = *s.service;

  auto one = run(svc.storages().find("s1"));
  auto two = run(svc.storages().find("s2"));
  ASSERT_TRUE(one && two);
  EXPECT_EQ(run(svc.storages().all()).size(), 2u);
  EXPECT_FALSE(run(one->client->is_signed_in()));
  EXPECT_TRUE(run(two->client->is_signed_in()));
  EXPECT_EQ(two->config.server, "https://two.example/base/");
  EXPECT_EQ(two->config.title.value_or(""), "Two");
  // The client drops the trailing slash, while the configuration above keeps the address as it was
  // written.
  EXPECT_EQ(std::string(two->client->server().buffer()), "https://two.example/base");
  EXPECT_EQ(two->client->secret_key(), "tokens:s2");

  // One pair of limits for every client, set from the settings.
  EXPECT_EQ(one->client->speed_limits(), svc.speed_limits());
  EXPECT_EQ(two->client->speed_limits(), svc.speed_limits());
  // The settings are multiplied by 1024: 5 gives a rate of 5120 down, and 7 gives 7168 up.
  EXPECT_EQ(svc.speed_limits()->down.rate(), 5u * 1024);
  EXPECT_EQ(svc.speed_limits()->up.rate(), 7u * 1024);

  // Branding for both (tasks of their own), loops only for the signed-in one;
  // then the drive.
  auto calls = s.hooks->wait_for(4);
  // The branding tasks run on their own, so the order of the calls can vary between runs; sorting
  // makes the comparison stable.
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"branding s1", "branding s2", "loops s2", "mount"}));
}

TEST(AttachStorage, LightModeRestoresTheSignInButStartsNothing) {
  TempDir tmp;
  fs::path dir = tmp.path() / "inst";
  const std::string settings =
      R"({"storages": [{"key": "s1", "server": "https://one.example"}],
          "pairs": [{"id": "p1", "storage_key": "s1", "local_path": "/x", "remote_root_id": "r"}]})";
  // The settings also list a pair, so a pair started by mistake in light mode would show in the
  // hook log as well.
  Started s = start(dir, settings, {{"tokens:s1", valid_tokens()}}, true);
  ASSERT_TRUE(s.service);
  auto one = run(s.service->storages().find("s1"));
  ASSERT_TRUE(one);
  EXPECT_TRUE(run(one->client->is_signed_in()));
  // Give a wrongly started task the time to show itself.
  EXPECT_TRUE(s.hooks->wait_for(1, std::chrono::milliseconds(300)).empty())
      << s.hooks->taken().front();
  // Starting in light mode must not rewrite the settings, not even their formatting.
  EXPECT_EQ(test::read_file(dir / "settings.json"), settings);
}

TEST(AttachStorage, UnreadableTokenRecordIsLoggedAndLeavesTheStorageSignedOut) {
  TempDir tmp;
  LogCatcher log;
  Started s = start(tmp.path() / "inst",
                    R"({"storages": [{"key": "s1", "server": "https://one.example"}]})",
                    {{"tokens:s1", "{}"}});
  ASSERT_TRUE(s.service);
  auto one = run(s.service->storages().find("s1"));
  ASSERT_TRUE(one);
  EXPECT_FALSE(run(one->client->is_signed_in()));
  auto lines = log.matching("запись токенов");
  // Must stop the test on a mismatch, because lines[0] is read next.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" WARN bm_core::client: запись токенов в хранилище секретов не "
                          "разобралась: missing field `set`"),
            std::string::npos)
      << lines[0];
  auto stored = run(s.service->secrets()->get("tokens:s1"));
  // Two layers: the outer one says the read succeeded, the inner one that a value exists under
  // this name.
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ(**stored, "{}") << "the record is left as it was";
  auto calls = s.hooks->wait_for(2);
  std::sort(calls.begin(), calls.end());
  EXPECT_EQ(calls, (std::vector<std::string>{"branding s1", "mount"})) << "no loops signed out";
}

TEST(AttachStorage, StoragesThatCannotAttachAreLoggedAndSkipped) {
  TempDir tmp;
  LogCatcher log;
  // Plain http only reaches the device itself; an address without a host
  // does not parse.
  Started s = start(tmp.path() / "inst", R"({"storages": [
      {"key": "plain", "server": "http://drive.example"},
      {"key": "ok", "server": "https://one.example"},
      {"key": "empty", "server": ""}]})",
                    {});
  ASSERT_TRUE(s.service);
  // Refused storages get no entry in the map, and the refusal of the first does not keep "ok" from
  // attaching.
  EXPECT_EQ(run(s.service->storages().all()).size(), 1u);
  EXPECT_TRUE(run(s.service->storages().find("ok")));
  auto lines = log.matching("хранилище не поднялось: ");
  ASSERT_EQ(lines.size(), 2u);
  // Relies on the warnings coming in settings order: "plain" first, then "empty".
  for (const auto& [line, address] :
       {std::pair{lines[0], "http://drive.example"}, std::pair{lines[1], ""}}) {
    // Creating a client directly for the same address yields the expected error text, so the test
    // does not repeat its wording.
    auto refused = client::ApiClient::create(address, api::Platform::Linux, s.service->secrets(),
                                             "tokens:x", {});
    ASSERT_FALSE(refused);
    EXPECT_NE(
        line.find(" WARN bm_core::service: хранилище не поднялось: " + refused.error().display()),
        std::string::npos)
        << line;
  }
}

TEST(AttachStorage, AStoreThatCannotBeReadFailsTheAttachmentOnly) {
  TempDir tmp;
  fs::path dir = tmp.path() / "inst";
  // Started without storages, so nothing is attached until the explicit call below.
  Started s = start(dir, "{}", {});
  ASSERT_TRUE(s.service);
  // The cast holds because start() puts a MemorySecretStore into the parameters. Reads begin to
  // fail only now, after the instance has opened.
  auto* store = static_cast<MemorySecretStore*>(s.service->secrets().get());
  store->fail_get = true;
  StorageConfig config{"s1", "https://one.example", {}, {}, {}, {}};
  auto attached = run(s.service->attach_storage(config));
  ASSERT_FALSE(attached);
  EXPECT_EQ(attached.error().display(), "ввод-вывод: secret store unreadable");
  // The attachment failed while reading the sign-in, so no half-built entry may remain in the map.
  EXPECT_TRUE(run(s.service->storages().all()).empty());
}

TEST(AttachStorage, AttachingTheSameKeyAgainReplacesTheEntry) {
  TempDir tmp;
  Started s = start(tmp.path() / "inst",
                    R"({"storages": [{"key": "s1", "server": "https://one.example"}]})", {});
  ASSERT_TRUE(s.service);
  // Holding this pointer keeps the first entry alive after the map has let go of it, which the
  // last check needs.
  auto old_entry = run(s.service->storages().find("s1"));
  keep_until_exit(old_entry);  // its cache-key task keeps waiting on it
  StorageConfig again{"s1", "https://two.example", {}, {}, {}, {}};
  auto attached = run(s.service->attach_storage(again));
  ASSERT_TRUE(attached) << attached.error().display();
  EXPECT_EQ(run(s.service->storages().all()).size(), 1u);
  auto now = run(s.service->storages().find("s1"));
  // attach_storage returns the very entry the map now holds, not a second one built from the same
  // configuration.
  EXPECT_EQ(now, *attached);
  EXPECT_NE(now, old_entry);
  EXPECT_EQ(std::string(now->client->server().buffer()), "https://two.example");
  EXPECT_EQ(std::string(old_entry->client->server().buffer()), "https://one.example")
      << "the old holder keeps its entry";
}

TEST(AttachStorage, PairsAndDriveInFullModeInListOrderWithFailuresSkipped) {
  TempDir tmp;
  LogCatcher log;
  fs::path dir = tmp.path() / "inst";
  fs::create_directories(dir);
  write_file(dir / "settings.json", R"({"pairs": [
      {"id": "p1", "storage_key": "s1", "local_path": "/a", "remote_root_id": "r"},
      {"id": "bad-2", "storage_key": "s1", "local_path": "/b", "remote_root_id": "r"},
      {"id": "p3", "storage_key": "s1", "local_path": "/c", "remote_root_id": "r"}]})");
  // Opened by hand and not through start(), which makes its own hook log and leaves no moment to
  // set mount_fails before the opening.
  auto hooks = std::make_shared<HookLog>();
  hooks->mount_fails = true;
  auto p = params(dir, std::make_shared<MemorySecretStore>());
  p.hooks = recording_hooks(hooks);
  auto svc = open(std::move(p));
  ASSERT_TRUE(svc) << svc.error().display();
  // Read without waiting or sorting: the pairs and the drive are handled in sequence before open
  // returns. "pair p3" and "mount" after "pair bad-2" show that a failed pair does not end the
  // sequence.
  EXPECT_EQ(hooks->taken(),
            (std::vector<std::string>{"pair p1", "pair bad-2", "pair p3", "mount"}));
  // A failed pair or drive shows up as one warning each, while open itself still succeeds.
  auto pair_lines = log.matching(" WARN bm_core::service: пара не поднялась: папка bad-2 пропала");
  EXPECT_EQ(pair_lines.size(), 1u);
  EXPECT_EQ(log.matching(" WARN bm_core::service: диск не поднялся: порт занят").size(), 1u);
}

// With the default hooks of this build the steps of the modules not built
// yet are skipped and the start still succeeds; the storage loops are built.
TEST(AttachStorage, DefaultHooksSkipTheLaterSteps) {
  TempDir tmp;
  fs::path dir = tmp.path() / "inst";
  fs::create_directories(dir);
  write_file(
      dir / "settings.json",
      R"({"pairs": [{"id": "p1", "storage_key": "s1", "local_path": "/a", "remote_root_id": "r"}]})");
  // No hooks are set in the parameters here, so the instance runs with the defaults.
  auto svc = open(params(dir, std::make_shared<MemorySecretStore>()));
  ASSERT_TRUE(svc) << svc.error().display();
  ASSERT_TRUE((*svc)->telemetry());
  EXPECT_EQ((*svc)->telemetry()->path(), dir / "telemetry.jsonl");
  EXPECT_FALSE(fs::exists(dir / "telemetry.jsonl")) << "the first event makes the file";
  // The pair stays in the settings but gets no entry in the map, since its step was skipped.
  EXPECT_TRUE(run((*svc)->pairs().all()).empty());
  // Tests only that the hook is set; with no storages configured there is nothing for it to run
  // on.
  EXPECT_TRUE((*svc)->hooks().spawn_storage_loops);
}

}  // namespace
}  // namespace bm::test
