/*
 * Checks settings.json from both sides: the exact bytes that a save writes, and what a load
 * accepts, fills in or refuses. The fixture gives each test its own data folder, with helpers that
 * load a given text or save a value and return the raw file. rich_settings supplies a value with
 * optional parts both set and unset, which the format, round trip and failure tests share. The
 * remaining tests cover the install id, pair lookup, the device name, file modes and saves that
 * must leave the earlier file untouched.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "core/support/child_process.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "fs/atomic_file.h"
#include "version/device_name.h"

namespace bm {
namespace {

namespace fs = std::filesystem;
using test::mode_bits;
using test::read_file;
using test::run_python;
using test::TempDir;
using test::write_file;

// load_text puts raw text in place and loads it, so a test can feed input that save would never
// write. saved_text goes the other way and returns bytes, not parsed values, so spacing and key
// order count too.
struct SettingsFixture : ::testing::Test {
  // Must stay the first member: dir is built from it and file from dir, and members are
  // initialised in the order of declaration.
  TempDir tmp;
  fs::path dir = tmp.path() / "inst";
  fs::path file = dir / "settings.json";

  Result<Settings> load_text(const std::string& text) {
    fs::create_directories(dir);
    write_file(file, text);
    return Settings::load("inst", dir);
  }
  std::string load_error(const std::string& text) {
    auto r = load_text(text);
    // The marker makes an unexpected success show up as a plain text mismatch, with no error
    // object to ask for.
    return r ? std::string("<loaded>") : r.error().display();
  }
  std::string saved_text(const Settings& s) {
    Status st = s.save(dir);
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. After a failed save the helper still goes on to read the file.
    EXPECT_TRUE(st) << (st ? "" : st.error().display());
    return read_file(file);
  }
};

// A settings value with every kind of content the file can hold.
Settings rich_settings() {
  Settings s;
  s.install_id = "3f1c2b4a-9d8e-4f00-8a11-0123456789ab";
  s.device_name = "Телефон \"Ани\"\n\t\\ \x01 \x1f";
  StorageConfig plain{
      "k1", "https://drive.example.ru", std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  StorageConfig branded{"k2", "https://b.example", "tenant", "Диск", "-----BEGIN-----\nAA\n", {}};
  branded.branding =
      api::Branding{"Организация", std::nullopt, "https://b.example/i.png", "#a0b1c2"};
  s.storages = {plain, branded};
  PairConfig p1;
  p1.id = "a1b2c3d4";
  p1.storage_key = "k1";
  p1.local_path = "/home/user/Документы";
  p1.remote_root_id = "n-1";
  // Starts as a copy, so the storage key, local path and remote root stay equal to those of the
  // first pair.
  PairConfig p2 = p1;
  p2.id = "ffff0000";
  p2.direction = SyncDirection::DownloadOnly;
  p2.paused = true;
  p2.paused_reason = "mass delete";
  p2.ignore = {"*.tmp", "~$*", "Thumbs.db"};
  s.pairs = {p1, p2};
  s.mount_on_start = false;
  s.mount_point = "/home/user/Drive";
  // The largest 64-bit unsigned value. Passing it through a double would round it to
  // 18446744073709551616, so it shows whether the number is kept as an integer.
  s.cache_limit_mb = 18446744073709551615ull;
  s.ui_language = "ru";
  s.update_url = "https://updates.example/";
  s.last_login["k2"] = LastLogin{"sso:corp", "ivan"};
  s.last_login["K1"] = LastLogin{"password", std::nullopt};
  s.offline_favorites = true;
  s.proxy = ProxySettings{"manual", "http://127.0.0.1:3128", "user"};
  s.ca_pem = {"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"};
  s.disk_mode = "webdav";
  s.speed_down_kbs = 512;
  s.speed_up_kbs = 1;
  return s;
}

TEST_F(SettingsFixture, MissingFileGivesDefaultsAndWritesNothing) {
  auto r = Settings::load("inst", dir);
  ASSERT_TRUE(r);
  const Settings& s = *r;
  // The name comes from the argument of load; the file has no key for it.
  EXPECT_EQ(s.instance, "inst");
  EXPECT_FALSE(s.install_id);
  EXPECT_FALSE(s.device_name);
  EXPECT_TRUE(s.storages.empty());
  EXPECT_TRUE(s.pairs.empty());
  EXPECT_TRUE(s.mount_on_start);
  EXPECT_EQ(s.volume_name, "Brimsel");
  EXPECT_EQ(s.cache_limit_mb, 2048u);
  EXPECT_TRUE(s.update_check);
  EXPECT_EQ(s.proxy, ProxySettings::defaults());
  EXPECT_EQ(s.proxy.mode, "system");
  EXPECT_FALSE(s.offline_favorites || s.sync_wifi_only || s.mcp_enabled);
  EXPECT_EQ(s.speed_down_kbs + s.speed_up_kbs, 0u);
  EXPECT_FALSE(s.mount_point || s.ui_language || s.update_url || s.disk_mode ||
               s.file_provider_path);
  // Loading must not even create the data folder.
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(Settings::defaults().instance, "default");
}

TEST_F(SettingsFixture, DefaultsAreWrittenInTheFileFormat) {
  Settings s = Settings::defaults();
  // The comparison is byte for byte: keys in this order, two-space indents, empty containers on
  // one line, unset values as null and no line end after the last brace.
  EXPECT_EQ(saved_text(s),
            "{\n"
            "  \"install_id\": null,\n"
            "  \"device_name\": null,\n"
            "  \"storages\": [],\n"
            "  \"pairs\": [],\n"
            "  \"mount_on_start\": true,\n"
            "  \"volume_name\": \"Brimsel\",\n"
            "  \"mount_point\": null,\n"
            "  \"cache_limit_mb\": 2048,\n"
            "  \"ui_language\": null,\n"
            "  \"update_check\": true,\n"
            "  \"update_url\": null,\n"
            "  \"last_login\": {},\n"
            "  \"offline_favorites\": false,\n"
            "  \"sync_wifi_only\": false,\n"
            "  \"mcp_enabled\": false,\n"
            "  \"proxy\": {\n"
            "    \"mode\": \"system\",\n"
            "    \"url\": null,\n"
            "    \"user\": null\n"
            "  },\n"
            "  \"ca_pem\": [],\n"
            "  \"disk_mode\": null,\n"
            "  \"file_provider_path\": null,\n"
            "  \"speed_down_kbs\": 0,\n"
            "  \"speed_up_kbs\": 0\n"
            "}");
}

// Python's json.dumps(indent=2, ensure_ascii=False) of the same content gives
// the same bytes, for several settings.
TEST_F(SettingsFixture, FileEqualsPythonsIndentedDump) {
  Settings with_entries = rich_settings();
  Settings only_login;
  only_login.last_login["z"] = LastLogin{"qr", "\xF0\x9F\x98\x80 emoji"};
  Settings empty_lists = rich_settings();
  // Covers a list emptied inside a pair, and below it a branding that is present but has nothing
  // filled in.
  empty_lists.pairs[1].ignore.clear();
  empty_lists.storages[1].branding = api::Branding{};
  for (const Settings* s : {&with_entries, &only_login, &empty_lists}) {
    std::string text = saved_text(*s);
    // Python keeps the order of the keys it reads, so this checks indentation, separators and
    // escaping, not the key order. The order is pinned by the literal text of the defaults test.
    auto py = run_python(
        "import json, sys\n"
        "raw = open(sys.argv[1], encoding='utf-8').read()\n"
        "sys.stdout.write(json.dumps(json.loads(raw), indent=2, ensure_ascii=False))\n",
        {file.string()});
    ASSERT_EQ(py.status, 0);
    EXPECT_EQ(py.out, text);
  }
}

TEST_F(SettingsFixture, SavedFileReadsBackTheSame) {
  Settings s = rich_settings();
  std::string text = saved_text(s);
  auto back = Settings::load("inst", dir);
  ASSERT_TRUE(back) << back.error().display();
  // Compares the file text, which leaves out the instance name: the loaded value has "inst", while
  // the one built here never had it set.
  EXPECT_EQ(back->to_file_text().value(), text);
  EXPECT_EQ(back->pairs[1].direction, SyncDirection::DownloadOnly);
  EXPECT_EQ(back->storages[1].branding->color.value_or(""), "#a0b1c2");
}

TEST_F(SettingsFixture, EntriesAreWrittenByTheirOwnRules) {
  std::string text = saved_text(rich_settings());
  // A storage without branding has no branding key; its unset texts are null.
  EXPECT_NE(text.find("      \"key\": \"k1\",\n"
                      "      \"server\": \"https://drive.example.ru\",\n"
                      "      \"tenant\": null,\n"
                      "      \"title\": null,\n"
                      "      \"ca_pem\": null\n"
                      "    },"),
            std::string::npos)
      << text;
  // Branding: title, icon_url and color always, short_title only when set.
  EXPECT_NE(text.find("      \"branding\": {\n"
                      "        \"title\": \"Организация\",\n"
                      "        \"icon_url\": \"https://b.example/i.png\",\n"
                      "        \"color\": \"#a0b1c2\"\n"
                      "      }\n"),
            std::string::npos)
      << text;
  // A pair carries all nine keys; last_login is in byte order of its keys.
  EXPECT_NE(text.find("      \"paused_reason\": null,\n      \"ignore\": []\n"), std::string::npos);
  // "K1" comes first although it was added second, since the byte of 'K' (0x4B) is lower than that
  // of 'k' (0x6B).
  EXPECT_NE(text.find("\"last_login\": {\n    \"K1\": {\n      \"method\": \"password\",\n"
                      "      \"user\": null\n    },\n    \"k2\": {"),
            std::string::npos)
      << text;
  // Control characters as the short escapes or \u00xx lowercase; others as UTF-8.
  EXPECT_NE(text.find(R"("device_name": "Телефон \"Ани\"\n\t\\ \u0001 \u001f")"), std::string::npos)
      << text;
}

TEST_F(SettingsFixture, LenientReading) {
  // One text gathers the tolerated cases: unknown keys at the top and inside a pair, null for
  // optional values, an empty proxy object and left-out keys. Its first last_login entry is an
  // array with only the method, a form the reader also takes.
  auto s = load_text(R"({"zz": [1, {"a": null}], "install_id": null, "proxy": {}, )"
                     R"("pairs": [{"id": "p", "storage_key": "k", "local_path": "/l", )"
                     R"("remote_root_id": "r", "paused_reason": null, "extra": 1}], )"
                     R"("storages": [{"key": "k", "server": "s", "branding": null}], )"
                     R"("last_login": {"a": ["device"], "a": {"method": "qr", "x": 1}}} )");
  ASSERT_TRUE(s) << s.error().display();
  EXPECT_FALSE(s->install_id);
  // An empty object takes the same mode as a proxy that is absent.
  EXPECT_EQ(s->proxy.mode, "system");
  // Fatal, because the checks below index into the list.
  ASSERT_EQ(s->pairs.size(), 1u);
  EXPECT_EQ(s->pairs[0].remote_title, "");
  EXPECT_EQ(s->pairs[0].direction, SyncDirection::Both);
  EXPECT_FALSE(s->pairs[0].paused);
  EXPECT_FALSE(s->pairs[0].paused_reason);
  EXPECT_TRUE(s->pairs[0].ignore.empty());
  EXPECT_FALSE(s->storages[0].branding);
  // A repeated storage key of the map keeps the later entry.
  EXPECT_EQ(s->last_login.at("a"), (LastLogin{"qr", std::nullopt}));
  EXPECT_EQ(s->cache_limit_mb, 2048u);
  // Unknown keys are gone after the next save.
  std::string text = saved_text(*s);
  EXPECT_EQ(text.find("zz"), std::string::npos);
  EXPECT_EQ(text.find("extra"), std::string::npos);
  // The null branding was read as unset, so the save leaves its key out instead of writing null.
  EXPECT_EQ(text.find("branding"), std::string::npos);
}

TEST_F(SettingsFixture, ReadingErrorsNameTheFileAndTheFault) {
  // The Russian prefix carries the full path, so it is built from this test's own temporary
  // folder.
  std::string head = "настройки " + file.string() + " не разобрались: ";
  struct Case {
    std::string text;
    std::string fault;
  };
  // Columns count from 1 and point at the last character read. A missing field is reported at the
  // closing brace: in the storages case that is column 28. A repeated field is reported at the end
  // of its second key, column 35, before its value is read. This differs from last_login, where a
  // repeated map key is accepted. When several fields are missing, one is named: the pair without
  // storage_key and local_path reports storage_key.
  std::vector<Case> cases = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"null", "invalid type: null, expected struct Settings at line 1 column 4"},
      {"7", "invalid type: integer `7`, expected struct Settings at line 1 column 1"},
      {R"("x")", "invalid type: string \"x\", expected struct Settings at line 1 column 3"},
      {R"({"cache_limit_mb": null})", "invalid type: null, expected u64 at line 1 column 23"},
      {R"({"proxy": null})",
       "invalid type: null, expected struct ProxySettings at line 1 column 14"},
      {R"({"proxy": {"mode": null}})", "invalid type: null, expected a string at line 1 column 23"},
      {R"({"last_login": null})", "invalid type: null, expected a map at line 1 column 19"},
      {R"({"last_login": {"k": {"user": "u"}}})", "missing field `method` at line 1 column 34"},
      {R"({"last_login": {"k": []}})",
       "invalid length 0, expected struct LastLogin with 2 elements at line 1 column 23"},
      {R"({"ui_language": "ru", "ui_language": "en"})",
       "duplicate field `ui_language` at line 1 column 35"},
      {"{} x", "trailing characters at line 1 column 4"},
      {R"({"storages": [{"title": "t"}]})", "missing field `key` at line 1 column 28"},
      {R"({"pairs": [{"id": "p", "remote_root_id": "r"}]})",
       "missing field `storage_key` at line 1 column 45"},
      {R"({"pairs": [{"id": "p", "storage_key": "k", "local_path": "/", "remote_root_id": "r", )"
       R"("direction": "Both"}]})",
       "unknown variant `Both`, expected one of `both`, `upload_only`, `download_only` at line 1 "
       "column 104"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(load_error(c.text), head + c.fault);
    // A refused file may still be repaired by hand, so load must not replace it with defaults.
    EXPECT_EQ(read_file(file), c.text) << "a file that does not read is left as it is";
  }
  // Further refusals whose exact wording is the reader's.
  for (
      std::string text : {
          R"({"pairs": [{"id": "p", "storage_key": "k", "local_path": "/", "remote_root_id": "r", "direction": null}]})",
          R"({"pairs": [{"id": "p", "storage_key": "k", "local_path": "/", "remote_root_id": "r", "paused": null}]})",
          R"({"storages": null})",
      }) {
    SCOPED_TRACE(text);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(load_error(text).rfind(head, 0), 0u);
  }
}

TEST_F(SettingsFixture, InstallIdIsMadeOnceAsVersion4Uuid) {
  Settings s;
  std::string a = install_id(s);
  // The first call stores the new id in the settings object, and the second returns that stored
  // id. An id that is not saved afterwards lives only as long as the object.
  std::string b = install_id(s);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(
      std::regex_match(a, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                     "[0-9a-f]{12}")))
      << a;
  Settings other;
  EXPECT_NE(install_id(other), a);
  Settings odd;
  // An id that is already set is returned as it stands, without a check of its form.
  odd.install_id = "not-a-uuid";
  EXPECT_EQ(install_id(odd), "not-a-uuid");
}

TEST_F(SettingsFixture, PairLookupIsExact) {
  Settings s = rich_settings();
  ASSERT_TRUE(s.pair("a1b2c3d4"));
  EXPECT_EQ(s.pair("ffff0000")->paused_reason.value_or(""), "mass delete");
  // Neither another letter case nor a trailing space may match.
  EXPECT_FALSE(s.pair("A1B2C3D4"));
  EXPECT_FALSE(s.pair("a1b2c3d4 "));
}

TEST_F(SettingsFixture, DeviceName) {
  Settings s;
  // An empty name is still a set name and is returned as such. Only an unset one falls back to the
  // name of the system.
  s.device_name = "";
  EXPECT_EQ(device_name(s), "");
  s.device_name.reset();
  EXPECT_EQ(device_name(s), system_device_name());
}

TEST_F(SettingsFixture, FileAndFoldersAreOwnerOnlyWhateverTheMask) {
  for (mode_t mask : {022, 077}) {
    SCOPED_TRACE(mask);
    // Each pass starts without the folder, so the modes come from creation under this mask and are
    // not left over from the pass before.
    fs::remove_all(dir);
    // The old mask is put back before the first assertion, because a fatal failure leaves the test
    // at once and would keep the changed mask for later tests.
    mode_t old = ::umask(mask);
    Status st = Settings::defaults().save(dir);
    ::umask(old);
    ASSERT_TRUE(st);
    EXPECT_EQ(mode_bits(file), 0600u);
    for (const char* sub : {"", "cache", "sync", "logs", "tmp"}) {
      EXPECT_EQ(mode_bits(dir / sub), 0700u) << sub;
    }
  }
}

TEST_F(SettingsFixture, PathThatIsNotUtf8IsRefusedAndNothingWritten) {
  Settings good = rich_settings();
  std::string before = saved_text(good);
  for (int field = 0; field < 3; ++field) {
    // A fresh copy each time, so exactly one path is bad: 0xFF never occurs in UTF-8, 0xC3 lacks
    // its continuation byte, and ED A0 80 encodes a surrogate. The third sits inside a pair, so
    // nested paths are covered too.
    Settings bad = good;
    if (field == 0) bad.mount_point = "/home/\xFF";
    if (field == 1) bad.file_provider_path = "\xC3(";
    if (field == 2) bad.pairs[0].local_path = "/a/\xED\xA0\x80";
    Status st = bad.save(dir);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().display(), "path contains invalid UTF-8 characters");
    // The refusal comes without a change to the earlier file, and the check below expects no
    // temporary beside it.
    EXPECT_EQ(read_file(file), before);
    EXPECT_FALSE(fs::exists(dir / "settings.json.tmp"));
  }
}

TEST_F(SettingsFixture, FailedWriteLeavesThePreviousFile) {
  std::string before = saved_text(rich_settings());
  fail_next_replacements_for_test(1, "settings.json");
  // Saves defaults over the rich settings: the two texts differ, so a replacement that went
  // through anyway would show in the comparison below.
  Status st = Settings::defaults().save(dir);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind(), CoreError::Kind::Io);
  EXPECT_EQ(read_file(file), before);
  EXPECT_TRUE(Settings::load("inst", dir));
}

}  // namespace
}  // namespace bm
