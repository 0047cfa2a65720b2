#include "sync/leftovers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/sync_fixture.h"
#include "core/support/temp_dir.h"
#include "frame/default_hooks.h"
#include "instance/service.h"
#include "secrets/encrypted_file_store.h"
#include "settings/data_dir.h"
#include "sync/local_fs.h"

namespace bm::sync {
namespace {

namespace fs = std::filesystem;
using test::SyncWorld;

TEST(Leftovers, TemporaryTargetKnowsOnlyTheDownloadsForm) {
  struct Case {
    const char* name;
    std::optional<std::string> target;
  };
  for (const Case& c :
       {Case{"a.txt.0123456789abcdef.part", "a.txt"}, Case{"x.0123456789abcdef.part", "x"},
        Case{".0123456789abcdef.part", std::nullopt},
        Case{"a.txt.0123456789ABCDEF.part", std::nullopt},
        Case{"a.txt0123456789abcdef.part", std::nullopt},
        Case{"a.txt.0123456789abcde.part", std::nullopt}, Case{"a.txt.part", std::nullopt},
        Case{"notes.part", std::nullopt}}) {
    EXPECT_EQ(temporary_target(c.name), c.target) << c.name;
  }
}

// A download killed midway leaves its temporary beside the file; when the
// pair no longer needs it (the file went from the server, or is in place
// already) the next pass takes it away. One whose download is still due
// stays for the download to resume from.
TEST(Leftovers, APassRemovesTheTemporariesItNoLongerNeeds) {
  SyncWorld w;
  ASSERT_WORLD(w);
  w.write_remote("kept.bin", "in place");
  w.write_remote("due.bin", "still to come");
  w.write_remote("sub/gone.bin", "deleted soon");
  // The first pass brings kept.bin; due.bin's download fails.
  const std::string due = w.remote_tree().at("due.bin").id;
  w.drive().script(
      {{"method", "GET"}, {"path", "/api/client/v1/files/" + due + "/content"}, {"status", 503}});
  w.sync_once();
  ASSERT_EQ(w.read_local("kept.bin"), "in place");
  w.delete_remote("sub/gone.bin");

  const fs::path root = w.local_root();
  test::write_file(root / "kept.bin.0123456789abcdef.part", "old");
  test::write_file(root / "sub" / "gone.bin.0123456789abcdef.part", "old");
  test::write_file(root / "sub" / "other.part", "the user's");
  // A true start of due.bin, as a killed download of it left it.
  test::write_file(root / "due.bin.0123456789abcdef.part", "still");
  w.drive().script(
      {{"method", "GET"}, {"path", "/api/client/v1/files/" + due + "/content"}, {"status", 503}});
  w.sync_once();

  EXPECT_FALSE(fs::exists(root / "kept.bin.0123456789abcdef.part"));
  EXPECT_FALSE(fs::exists(root / "sub" / "gone.bin.0123456789abcdef.part"));
  EXPECT_EQ(test::read_file(root / "sub" / "other.part"), "the user's");
  EXPECT_FALSE(w.local_exists("due.bin"));
  size_t due_kept = 0;
  for (const auto& e : fs::directory_iterator(root)) {
    if (temporary_target(e.path().filename().string()) == "due.bin") ++due_kept;
  }
  EXPECT_EQ(due_kept, 1u) << "the download still due resumes from it";

  // With the server answering again the due file comes, and nothing is left.
  w.sync_once();
  EXPECT_EQ(w.read_local("due.bin"), "still to come");
  fs::remove(root / "sub" / "other.part");
  EXPECT_TRUE(w.sides_agree());
  size_t temporaries = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (temporary_target(e.path().filename().string())) ++temporaries;
  }
  EXPECT_EQ(temporaries, 0u);
}

// Names near the limit get temporaries with a cut stem: the cleanup still
// knows whose each is, keeps the one a due download resumes from and takes
// the others away.
TEST(Leftovers, TemporariesWithACutStemAreKnownAsTheirFiles) {
  SyncWorld w;
  ASSERT_WORLD(w);
  const std::string kept = std::string(250, 'k') + ".bin", due = std::string(250, 'd') + ".bin",
                    gone = std::string(250, 'g') + ".bin";
  w.write_remote(kept, "in place");
  w.write_remote(due, "still to come");
  w.write_remote(gone, "deleted soon");
  const std::string due_id = w.remote_tree().at(due).id;
  const nlohmann::json refuse = {
      {"method", "GET"}, {"path", "/api/client/v1/files/" + due_id + "/content"}, {"status", 503}};
  w.drive().script(refuse);
  w.sync_once();
  ASSERT_EQ(w.read_local(kept), "in place");
  w.delete_remote(gone);
  const fs::path root = w.local_root();
  for (const auto& name : {kept, due, gone}) {
    test::write_file(root / (part_stem(name) + ".0123456789abcdef.part"), "still");
  }
  w.drive().script(refuse);
  w.sync_once();
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(root)) {
    std::string n = e.path().filename().string();
    if (temporary_target(n)) left.push_back(n);
  }
  ASSERT_EQ(left.size(), 1u) << test::joined(left);
  EXPECT_TRUE(is_part_name_of(left[0], due)) << "the download still due resumes from it";

  w.sync_once();
  EXPECT_EQ(w.read_local(due), "still to come");
  EXPECT_FALSE(w.local_exists(gone));
  EXPECT_TRUE(w.sides_agree()) << "nothing left beside the files";
}

// The self-check may leave its test file in the pair's folder for a moment
// (on a file system without unnamed files): no pass takes it for the user's.
TEST(Leftovers, APassIgnoresTheSelfChecksTestFile) {
  SyncWorld w;
  ASSERT_WORLD(w);
  w.write_local(std::string(kWriteTestName), "");
  w.write_local("real.txt", "real");
  auto stats = w.sync_once();
  EXPECT_EQ(stats.uploaded, 1u) << test::joined(stats.errors);
  EXPECT_TRUE(stats.errors.empty()) << test::joined(stats.errors);
  EXPECT_EQ(w.remote_tree().count(std::string(kWriteTestName)), 0u);
}

// A pair_add killed after making its database but before saving the
// settings leaves files no pair names: the next start takes them away, and
// nothing else of the sync folder.
TEST(Leftovers, AStartRemovesTheDatabasesNoPairNames) {
  test::TempDir tmp;
  const fs::path dir = tmp.path() / "inst";
  const fs::path sync = sync_dir(dir);
  fs::create_directories(sync);
  test::write_file(dir / "settings.json",
                   R"({"pairs": [{"id": "live", "storage_key": "gone", "local_path": ")" +
                       (tmp.path() / "live").string() + R"(", "remote_root_id": "r"}]})");
  const std::vector<std::string> stay = {"live.sqlite", "live.sqlite-wal", "live.lock", "notes.txt",
                                         "dead.db"};
  const std::vector<std::string> go = {"dead.sqlite", "dead.sqlite-wal", "dead.sqlite-shm",
                                       "dead.lock"};
  for (const auto& name : stay) test::write_file(sync / name, "x");
  for (const auto& name : go) test::write_file(sync / name, "x");

  secrets::Key key{};
  key.fill(7);
  auto secrets = std::make_shared<EncryptedFileSecretStore>(dir / "secrets.bin", key);
  auto svc = test::run(Service::start("inst", dir, secrets, false, default_service_hooks()));
  ASSERT_TRUE(svc) << svc.error().display();
  for (const auto& name : stay) EXPECT_TRUE(fs::exists(sync / name)) << name;
  for (const auto& name : go) EXPECT_FALSE(fs::exists(sync / name)) << name;
}

}  // namespace
}  // namespace bm::sync
