// The local drive commands through bm_call on a started instance (whose
// process may not mount): the drive's mode and file-provider folder, mount
// and unmount, and node_by_path through sync folders and the drive's mount
// point, its edge cases as one table.

#include <gtest/gtest.h>

#include "core/commands/cmd_rows.h"
#include "core/support/files.h"
#include "core/support/temp_dir.h"
#include "core/support/worker_rig.h"
#include "drive/mount/mount_paths.h"
#include "instance/service.h"

namespace bm::test {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The é of this file name is the single character U+00E9. The path test later asks for it as e
// with a combining accent, so the bytes here must stay as they are.
const Json kScenario = {{"folders", {"docs", "docs/sub", "Фото"}},
                        {"files",
                         {{"docs/a.txt", "a"},
                          {"docs/sub/b.txt", "b"},
                          {"Фото/caf\xC3\xA9.txt", "c"},
                          {"top.txt", "t"}}}};

TEST(DriveCommands, ModeFolderMountAndUnmount) {
  // Starts with "webdav" in the settings, so the first row can show that a refused mode leaves the
  // stored one alone.
  InstanceFixture d(kScenario, {StorageSeed{"main"}}, Json{{"disk_mode", "webdav"}});
  ASSERT_TRUE(d.ok()) << d.error();
  Json before = d.ok_call({{"cmd", "status"}});
  // Shows that the drive is served before a mode is changed. The same check after the switch then
  // means that it came up again.
  ASSERT_TRUE(before["disk"]["webdav_url"].is_string()) << before["disk"].dump();

  std::vector<Row> rows = {
      {"disk_mode_set in another case",
       {{"cmd", "disk_mode_set"}, {"mode", "WebDAV"}},
       {},
       message_reply("неизвестный способ диска: WebDAV"),
       {},
       [](InstanceFixture& d, const std::string&) {
         // The mode is matched by exact case, and a refused one does not reach the settings file.
         EXPECT_EQ(d.settings_file()["disk_mode"], "webdav");
       }},
      {"disk_mode_set without mode",
       {{"cmd", "disk_mode_set"}},
       {},
       ok_reply(R"({"mode":"file_provider"})"),
       {},
       [](InstanceFixture& d, const std::string&) {
         // A missing mode is not an error: it counts as file_provider and is stored as such.
         EXPECT_EQ(d.settings_file()["disk_mode"], "file_provider");
         // Entry 0 is the newest one: the next row looks at the same place and finds its own
         // switch there.
         EXPECT_EQ(d.journal()[0]["text"], "Диск: File Provider в Finder");
         // Let go and brought up again.
         EXPECT_TRUE(d.ok_call({{"cmd", "status"}})["disk"]["webdav_url"].is_string());
       }},
      {"disk_mode_set webdav",
       {{"cmd", "disk_mode_set"}, {"mode", "webdav"}},
       {},
       ok_reply(R"({"mode":"webdav"})"),
       {},
       [](InstanceFixture& d, const std::string&) {
         EXPECT_EQ(d.journal()[0]["text"], "Диск: сетевой диск WebDAV");
       }},
      {"disk_fp_path_set",
       {{"cmd", "disk_fp_path_set"}, {"path", "/x/y"}},
       {},
       ok_reply(R"({"ok":true})"),
       {},
       [](InstanceFixture& d, const std::string&) {
         EXPECT_EQ(d.settings_file()["file_provider_path"], "/x/y");
       }},
      {"disk_fp_path_set with a number clears",
       {{"cmd", "disk_fp_path_set"}, {"path", 5}},
       {},
       ok_reply(R"({"ok":true})"),
       {},
       [](InstanceFixture& d, const std::string&) {
         // A path that is not a text is stored as null, which clears the folder set by the row
         // before. The empty text in the next row is a value and stays "".
         EXPECT_EQ(d.settings_file()["file_provider_path"], nullptr);
       }},
      {"disk_fp_path_set empty is kept",
       {{"cmd", "disk_fp_path_set"}, {"path", ""}},
       {},
       ok_reply(R"({"ok":true})"),
       {},
       [](InstanceFixture& d, const std::string&) {
         EXPECT_EQ(d.settings_file()["file_provider_path"], "");
       }},
      {"mount in a process that may not mount",
       {{"cmd", "mount"}},
       {},
       message_reply("монтирование выключено в этом процессе"),
       {},
       [](InstanceFixture& d, const std::string&) {
         // The command fails, yet the wish to mount is stored all the same.
         EXPECT_EQ(d.settings_file()["mount_on_start"], true);
       }},
      {"unmount", {{"cmd", "unmount"}}, {}, ok_reply(R"({"ok":true})")},
      {"node_by_path without path", {{"cmd", "node_by_path"}}, {}, message_reply("нужен path")},
      {"node_by_path with a number",
       {{"cmd", "node_by_path"}, {"path", 7}},
       {},
       message_reply("нужен path")},
  };
  run_rows(d, rows);
}

// One node_by_path case: the path (with "{sync}", "{nested}" and "{mount}"
// standing for the folders of the fixture) and the node's seeded path, or
// the error's code and text.
struct PathRow {
  std::string name;
  std::string path;
  std::string node;  // the seeded path of the answer; empty for an error
  // Empty as well for an error that carries no code, such as a storage that was not added.
  std::string code;
  std::string error;
};

// Resolves local paths to server nodes in two ways: through the sync pairs of the settings, and
// through the drive's mount point. The instance may not mount, so the drive's paths are only text
// here and nothing lies on disk below them.
TEST(NodeByPath, SyncFoldersAndTheDrive) {
  TempDir local;
  const fs::path sync = local.path() / "sync";
  // sub exists as a folder but holds no b.txt, so the row for sub/b.txt has to be answered from
  // the server's listing and not from the disk.
  fs::create_directories(sync / "sub");
  write_file(sync / "a.txt", "a");
  // A second way to the same folder. link is in no pair, so a path through it is found only if the
  // link is resolved first.
  fs::create_directory_symlink(sync, local.path() / "link");
  InstanceFixture probe(kScenario);  // only for the node ids of the scenario
  ASSERT_TRUE(probe.ok()) << probe.error();

  // Pair 1 shows "/docs" in sync/, pair 2 (nested, later) the root in sync/sub.
  Json settings = {{"pairs",
                    {{{"id", "p1"},
                      {"storage_key", "main"},
                      {"local_path", sync.string()},
                      {"remote_root_id", "{/docs}"},
                      {"remote_title", "docs"}},
                     {{"id", "p2"},
                      {"storage_key", "main"},
                      {"local_path", (sync / "sub").string()},
                      {"remote_root_id", "{/}"},
                      {"remote_title", "root"}},
                     {{"id", "p3"},
                      {"storage_key", "gone"},
                      {"local_path", (local.path() / "orphan").string()},
                      {"remote_root_id", "x"},
                      {"remote_title", "x"}}}}};
  // The ids are only known once the devserver is seeded: the fixture's own
  // seeding gives the same ids for the same scenario.
  std::string text = settings.dump();
  // Each placeholder occurs once in the text, so replacing the first find is enough. nlohmann
  // writes "/" without escaping it, so "{/docs}" is found just as it was put in.
  for (const char* path : {"/docs", "/"}) {
    std::string from = std::string("{") + path + "}";
    text.replace(text.find(from), from.size(), probe.node_id(path));
  }
  InstanceFixture d(kScenario, {StorageSeed{"main"}}, Json::parse(text));
  ASSERT_TRUE(d.ok()) << d.error();
  // Guards the assumption above: if the two seedings gave different ids, the pairs would point at
  // nodes this server does not have.
  ASSERT_EQ(d.node_id("/docs"), probe.node_id("/docs"));

  Settings copy = run(d.service()->settings_copy());
  const std::string mount = drive::mount_point(copy, drive::DesktopEnv::current()).value().string();
  const std::string storage = mount + "/Мои файлы";
  // e followed by the combining accent U+0301: it looks like the seeded name but has other bytes,
  // and has to find the same file.
  const std::string nfd = "cafe\xCC\x81.txt";

  // In the nested case pair 1 turns sync/sub/top.txt into /docs/sub/top.txt, which does not exist;
  // pair 2 would have found /top.txt. For new/x.txt the error names "new", the first part that is
  // missing, not the file at the end.
  const std::vector<PathRow> rows = {
      {"the sync folder itself", "{sync}", "/docs"},
      {"a file below it", "{sync}/a.txt", "/docs/a.txt"},
      {"deeper, not on disk here", "{sync}/sub/b.txt", "/docs/sub/b.txt"},
      {"through a link to the folder", "{link}/a.txt", "/docs/a.txt"},
      {"percent-escaped name", "{sync}/a%2Etxt", "/docs/a.txt"},
      {"the first pair decides, not the nested one", "{sync}/sub/top.txt", "", "not_on_server",
       "«top.txt» нет на сервере: файл ещё не загружен или переименован"},
      {"a new file not uploaded yet", "{sync}/new/x.txt", "", "not_on_server",
       "«new» нет на сервере: файл ещё не загружен или переименован"},
      {"a pair of a storage not added", "{orphan}/x", "", "", "хранилище gone не добавлено"},
      {"\"..\" left below the folder", "{sync}/missing/../a.txt", "", "not_on_disk",
       "{sync}/missing/../a.txt не на диске Brimsel и не в папке синхронизации"},
      {"outside every folder", "/etc/hosts", "", "not_on_disk",
       "/etc/hosts не на диске Brimsel и не в папке синхронизации"},
      {"the drive folder itself", "{mount}", "", "not_on_disk",
       "{mount} не на диске Brimsel и не в папке синхронизации"},
      {"a storage's folder: its root", "{storage}", "/"},
      {"a file on the drive", "{storage}/docs/a.txt", "/docs/a.txt"},
      {"a name in another normal form", "{storage}/Фото/" + nfd, "/Фото/caf\xC3\xA9.txt"},
      {"the search folder", "{storage}/.search", "", "not_on_disk",
       "{storage}/.search не на диске Brimsel и не в папке синхронизации"},
      {"the versions folder", "{storage}/.versions/docs", "", "not_on_disk",
       "{storage}/.versions/docs не на диске Brimsel и не в папке синхронизации"},
      {"a search hit", "{storage}/.search/top/top.txt", "/top.txt"},
      {"a storage that is not there", "{mount}/Чужое/x", "", "not_found", "Нет хранилища Чужое"},
      {"a missing file on the drive", "{storage}/docs/zzz", "", "not_found",
       "Нет такого файла или папки: zzz"},
  };
  // Used for the paths and for the expected errors, because several messages quote the path they
  // were asked for.
  auto fill_path = [&](std::string text) {
    for (auto [from, to] : {std::pair<std::string, std::string>{"{sync}", sync.string()},
                            {"{link}", (local.path() / "link").string()},
                            {"{orphan}", (local.path() / "orphan").string()},
                            {"{storage}", storage},
                            {"{mount}", mount}}) {
      // Goes on from the start of the text just put in, so it relies on the folder paths not
      // containing their own placeholder.
      for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
      }
    }
    return text;
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Json reply = d.reply({{"cmd", "node_by_path"}, {"path", fill_path(r.path)}});
    if (!r.node.empty()) {
      // ASSERT, as the next line reads the result, which an error reply does not have.
      ASSERT_EQ(reply["ok"], true) << reply.dump();
      EXPECT_EQ(reply["result"]["id"], d.node_id(r.node));
    } else {
      ASSERT_EQ(reply["ok"], false) << reply.dump();
      EXPECT_EQ(reply["error"], fill_path(r.error));
      // A reply without "code" reads as the empty text and so matches a row that leaves the code
      // out.
      EXPECT_EQ(reply.value("code", ""), r.code);
    }
  }

  // The sync-folder walk: one node request and one listing per component.
  // The pair's own worker is stopped first, so its passes send nothing here.
  test::stop_all_pairs(*d.service());
  // Drops the requests of all the rows above, so that only the next call is counted.
  d.take_requests();
  ASSERT_EQ(d.reply({{"cmd", "node_by_path"}, {"path", (sync / "sub" / "b.txt").string()}})["ok"],
            true);
  {
    auto got = lines(d.take_requests());
    // Two parts below the pair's folder make three requests: the node of /docs, the listing of
    // docs to find sub, and the listing of sub to find b.txt.
    EXPECT_EQ(got.size(), 3u) << ::testing::PrintToString(got);
  }

  // Signed out, the drive is let go: only the sync folders are left.
  ASSERT_EQ(d.reply({{"cmd", "logout"}})["ok"], true);
  EXPECT_EQ(d.ok_call({{"cmd", "status"}})["disk"]["webdav_url"], nullptr);
  Json gone = d.reply({{"cmd", "node_by_path"}, {"path", storage + "/docs/a.txt"}});
  // The same path gave /docs/a.txt in the table. Signed out, it counts as a path outside every
  // folder, so the code is not_on_disk and not not_found.
  EXPECT_EQ(gone["code"], "not_on_disk");
}

}  // namespace
}  // namespace bm::test
