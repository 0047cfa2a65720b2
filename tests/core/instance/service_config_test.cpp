// The configuration part of opening a Service: data folders, settings.json,
// install id, policy cell and secrets store.

#include <gtest/gtest.h>

#include "cache/content_cache.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "frame/default_hooks.h"
#include "fs/atomic_file.h"
#include "instance/service.h"
#include "secrets/encrypted_file_store.h"

namespace bm {
namespace {

namespace fs = std::filesystem;
using test::mode_bits;
using test::read_file;
using test::run;
using test::TempDir;
using test::write_file;

// Builds a new store object over the same file with the same fixed key, so a later call can read
// what an earlier one saved. It may be called before the directory exists; the first test does so.
std::shared_ptr<SecretStore> store_in(const fs::path& dir) {
  secrets::Key key{};
  key.fill(7);
  return std::make_shared<EncryptedFileSecretStore>(dir / "secrets.bin", key);
}

// Opens the instance with a store of its own. Both kinds of start take the same directory and
// hooks, so a test can loop over light and full and expect the same errors.
Result<std::shared_ptr<Service>> start(const fs::path& dir, bool light) {
  auto secrets = store_in(dir);
  if (light) return run(Service::start_light("inst", dir, secrets, default_service_hooks()));
  return run(Service::start("inst", dir, secrets, false, default_service_hooks()));
}

TEST(ServiceConfig, FullStartOnFreshDirectoryWritesSettingsWithInstallId) {
  TempDir tmp;
  // Neither "root" nor "inst" exists yet, so the start has to create the parent as well.
  fs::path dir = tmp.path() / "root" / "inst";
  auto secrets = store_in(dir);
  auto svc = run(Service::start("inst", dir, secrets, false, default_service_hooks()));
  ASSERT_TRUE(svc) << svc.error().display();
  // The empty name stands for the instance directory itself, so its mode is checked along with its
  // subfolders.
  for (const char* sub : {"", "cache", "sync", "logs", "tmp"}) {
    EXPECT_EQ(mode_bits(dir / sub), 0700u) << sub;
  }
  EXPECT_EQ(mode_bits(dir / "settings.json"), 0600u);
  auto on_disk = Settings::load("inst", dir);
  ASSERT_TRUE(on_disk);
  ASSERT_TRUE(on_disk->install_id);
  Settings held = run((*svc)->settings_copy());
  // The id on disk and the id in memory must be the same one; an id made but not saved would
  // change with the next start.
  EXPECT_EQ(held.install_id, on_disk->install_id);
  EXPECT_EQ(held.instance, "inst");
  EXPECT_EQ((*svc)->secrets(), secrets);
  ASSERT_TRUE((*svc)->policy());
  // The policy cell exists from the start but holds no policy yet.
  EXPECT_FALSE((*svc)->policy()->get());
  EXPECT_FALSE((*svc)->light());
  // The content cache came up with a new local key, the only secret written.
  ASSERT_TRUE((*svc)->content_cache());
  EXPECT_FALSE((*svc)->content_cache()->is_locked());
  EXPECT_FALSE((*svc)->content_cache()->on_grace());
  EXPECT_TRUE(fs::exists(dir / "cache" / "index.sqlite"));
  auto cache_key = run(secrets->get("cache-key"));
  ASSERT_TRUE(cache_key);
  ASSERT_EQ(cache_key->value_or("").size(), 44u);

  // A second full start keeps the id, and writes the file again.
  write_file(dir / "settings.json", "{\"install_id\": \"" + *on_disk->install_id + "\"}");
  // The file now holds nothing but the id, so finding the full settings text in it afterwards
  // proves that this start wrote it.
  auto again = start(dir, false);
  ASSERT_TRUE(again);
  EXPECT_EQ(run((*again)->settings_copy()).install_id, on_disk->install_id);
  EXPECT_EQ(read_file(dir / "settings.json"),
            run((*again)->settings_copy()).to_file_text().value());
  // The two fallbacks differ on purpose: if the key were missing on both sides, "" and "-" would
  // still not match.
  EXPECT_EQ(run(store_in(dir)->get("cache-key"))->value_or(""), cache_key->value_or("-"))
      << "a later start opens the cache with the same key";
}

TEST(ServiceConfig, DamagedCacheKeyFailsTheStart) {
  TempDir tmp;
  fs::path dir = tmp.path() / "inst";
  // This first start is needed for its side effect, a valid cache-key in the store that can then
  // be damaged.
  ASSERT_TRUE(start(dir, false));
  auto secrets = store_in(dir);
  auto key = run(secrets->get("cache-key"));
  ASSERT_TRUE(key && key->has_value());
  // 43 characters: the padding is gone.
  ASSERT_TRUE(run(secrets->set("cache-key", (*key)->substr(0, 43))));
  // A light start opens the content cache too, so it fails on the damaged key with the same text.
  for (bool light : {false, true}) {
    auto svc = start(dir, light);
    ASSERT_FALSE(svc);
    EXPECT_EQ(svc.error().display(), "ключ кеша испорчен");
  }
}

TEST(ServiceConfig, LightStartNeverWritesSettings) {
  TempDir tmp;
  fs::path dir = tmp.path() / "inst";
  auto svc = start(dir, true);
  ASSERT_TRUE(svc) << svc.error().display();
  EXPECT_TRUE((*svc)->light());
  EXPECT_TRUE(fs::is_directory(dir / "cache"));
  // A light start creates the data folders but no settings file, and the settings it holds in
  // memory get no install id either.
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
  EXPECT_FALSE(run((*svc)->settings_copy()).install_id);

  // An existing file is read but left byte for byte as it was.
  write_file(dir / "settings.json", R"({"sync_wifi_only": true, "unknown": 1})");
  auto light = start(dir, true);
  ASSERT_TRUE(light);
  EXPECT_TRUE((*light)->network().wifi_only.load());
  // The unknown member is still there, which a rewrite from the parsed settings could have
  // dropped.
  EXPECT_EQ(read_file(dir / "settings.json"), R"({"sync_wifi_only": true, "unknown": 1})");
}

TEST(ServiceConfig, UnreadableSettingsFailTheStartAndStayAsTheyAre) {
  TempDir tmp;
  fs::path dir = tmp.path() / "inst";
  fs::create_directories(dir);
  write_file(dir / "settings.json", R"({"cache_limit_mb": null})");
  for (bool light : {false, true}) {
    auto svc = start(dir, light);
    ASSERT_FALSE(svc);
    // Column 23 is the last character of null: the brace takes column 1, the quoted name 2 to 17,
    // the colon 18, the space 19 and null 20 to 23.
    EXPECT_EQ(svc.error().display(), "настройки " + (dir / "settings.json").string() +
                                         " не разобрались: invalid type: null, expected u64 at "
                                         "line 1 column 23");
    // Even the full start, which normally writes this file, leaves it alone when it cannot be
    // parsed, so the user's text is not lost.
    EXPECT_EQ(read_file(dir / "settings.json"), R"({"cache_limit_mb": null})");
  }
}

TEST(ServiceConfig, DataFolderInTheWayFailsTheStart) {
  TempDir tmp;
  fs::path dir = tmp.path() / "inst";
  fs::create_directories(dir);
  write_file(dir / "cache", "a file where a folder belongs");
  auto svc = start(dir, false);
  ASSERT_FALSE(svc);
  EXPECT_EQ(svc.error().kind(), CoreError::Kind::Io);
  // The start stops at the first folder it cannot make: "sync" comes after "cache", and
  // settings.json is written after the folders.
  EXPECT_FALSE(fs::exists(dir / "sync"));
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
}

TEST(ServiceConfig, ChangeSettingsSavesUnderTheWriteLock) {
  TempDir tmp;
  fs::path dir = tmp.path() / "inst";
  auto svc = start(dir, false);
  ASSERT_TRUE(svc);
  // A change that returns nothing gives back a plain Status, which then reports the save.
  std::function<void(Settings&)> change = [](Settings& s) { s.ui_language = "en"; };
  Status st = run((*svc)->change_settings(std::move(change)));
  ASSERT_TRUE(st) << st.error().display();
  // Loaded from disk and not taken from the service, so this shows that the change was saved.
  EXPECT_EQ(Settings::load("inst", dir)->ui_language.value_or(""), "en");

  // A failed save keeps the change in memory and the file as it was.
  fail_next_replacements_for_test(1, "settings.json");
  std::function<void(Settings&)> second = [](Settings& s) { s.ui_language = "ru"; };
  Status failed = run((*svc)->change_settings(std::move(second)));
  EXPECT_FALSE(failed);
  // After the failed save memory and disk differ, "ru" against "en"; a failed Status therefore
  // does not mean that the change was undone.
  EXPECT_EQ(run((*svc)->settings_copy()).ui_language.value_or(""), "ru");
  EXPECT_EQ(Settings::load("inst", dir)->ui_language.value_or(""), "en");
}

// A change may find nothing to change: then nothing is written, and what it
// gives back reaches the caller either way.
TEST(ServiceConfig, ChangeSettingsSkipsTheSaveOfAChangeThatChangedNothing) {
  TempDir tmp;
  fs::path dir = tmp.path() / "inst";
  auto svc = start(dir, false);
  ASSERT_TRUE(svc);
  // The next two file replacements fail, so a save that happens shows.
  fail_next_replacements_for_test(2, "settings.json");
  // The first member says whether anything changed and so whether to save; the second is the value
  // handed to the caller.
  auto kept = [](Settings& s) { return SettingsChange<std::string>{false, s.instance}; };
  Result<std::string> unchanged = run((*svc)->change_settings(std::move(kept)));
  // Had this call tried to save, it would have met the first of the two failures and returned an
  // error.
  ASSERT_TRUE(unchanged) << unchanged.error().display();
  EXPECT_EQ(*unchanged, "inst");

  auto set = [](Settings& s) {
    s.ui_language = "en";
    return SettingsChange<std::string>{true, "en"};
  };
  // This save uses up the first failure and the one below the second, so both calls are shown to
  // write.
  Result<std::string> changed = run((*svc)->change_settings(std::move(set)));
  EXPECT_FALSE(changed) << "the save was tried and failed";
  // A bare return value carries no flag for "nothing changed", so it is saved even though this
  // function only reads.
  auto counted = [](Settings& s) { return s.storages.size(); };
  Result<size_t> always = run((*svc)->change_settings(std::move(counted)));
  EXPECT_FALSE(always) << "a plain value is always saved";
}

}  // namespace
}  // namespace bm

namespace bm {
namespace {

TEST(ServiceConfig, AStartWithoutSecretsStoreIsRefusedBeforeTouchingTheDirectory) {
  test::TempDir tmp;
  auto svc = test::run(
      Service::start("inst", tmp.path() / "inst", nullptr, false, default_service_hooks()));
  ASSERT_FALSE(svc);
  EXPECT_EQ(svc.error().display(), "хранилище секретов не передано");
  // The check for the store comes before the folders are made, so a refused start leaves nothing
  // to tidy up.
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "inst"));
}

}  // namespace
}  // namespace bm
