#include "sync/local_fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include "core/support/sync_tree.h"

namespace bm::sync {
namespace {

using test::SyncTree;

TEST(ConflictName, Table) {
  const Timestamp at{1'718'000'000, 0};  // 2024-06-10 06:13:20 UTC
  struct Case {
    const char* name;
    const char* label;
    unsigned n;
    const char* want;
  };
  const Case cases[] = {
      {"report.docx", "Phone", 1, "report.conflict-Phone-20240610-061320.docx"},
      {"archive.tar.gz", "Phone", 1, "archive.tar.conflict-Phone-20240610-061320.gz"},
      {"README", "Phone", 1, "README.conflict-Phone-20240610-061320"},
      {".bashrc", "Phone", 1, ".bashrc.conflict-Phone-20240610-061320"},
      {"a.txt", "Мой телефон (рабочий)", 1, "a.conflict-Мой-телефон--рабочий-20240610-061320.txt"},
      {"a.txt", "--x--", 1, "a.conflict-x-20240610-061320.txt"},
      {"a.txt", "abcdefghijklmnopqrstuvwxyz0123456789", 1,
       "a.conflict-abcdefghijklmnopqrstuvwxyz012345-20240610-061320.txt"},
      {"a.txt", "Phone", 2, "a.conflict-Phone-20240610-061320-2.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(conflict_name(c.name, c.label, at, c.n), c.want);
  }
}

TEST(LocalFs, RenamesNeverReplace) {
  SyncTree t;
  t.write("a", "a");
  t.write("b", "b");
  LocalFs fs(t.root());
  auto st = fs.rename_new("a", "b");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(t.read("a"), "a");
  EXPECT_EQ(t.read("b"), "b");
  ASSERT_TRUE(fs.rename_new("a", "sub/dir/c").ok());
  EXPECT_EQ(t.read("sub/dir/c"), "a");
}

TEST(LocalFs, LinksInsideTheRootAreNotFollowed) {
  SyncTree t;
  t.mkdir("root");
  t.mkdir("outside");
  t.write("outside/secret", "s");
  t.link(t.at("outside").string(), "root/link");
  LocalFs fs(t.at("root"));
  EXPECT_FALSE(fs.parent_of("link/secret", false).ok());
  EXPECT_FALSE(fs.make_dirs("link/new").ok());
  EXPECT_FALSE(fs.remove_file("link/secret").ok());
  EXPECT_TRUE(t.exists("outside/secret"));
  // The link itself is an item of the root: seen, removable, not a folder.
  auto st = fs.stat("link");
  ASSERT_TRUE(st.ok());
  ASSERT_TRUE(st->has_value());
  EXPECT_TRUE(S_ISLNK((*st)->st_mode));
  EXPECT_FALSE(*fs.stat("link/secret"));
  ASSERT_TRUE(fs.remove_tree("link").ok());
  EXPECT_TRUE(t.exists("outside/secret"));
  // A root that is itself a link is followed.
  t.link(t.at("outside").string(), "root-link");
  LocalFs via_link(t.at("root-link"));
  EXPECT_TRUE(via_link.stat("secret")->has_value());
}

TEST(LocalFs, RenameOverAClaimWhenTheFlagIsRefused) {
  // The way taken where a file system refuses RENAME_NOREPLACE: with the
  // target free the claim is made and replaced; with it taken the claim
  // fails and nothing moves.
  SyncTree t;
  t.write("from", "x");
  t.write("taken", "mine");
  int dir = ::open(t.root().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  EXPECT_FALSE(rename_over_claim(dir, "from", dir, "taken").ok());
  EXPECT_EQ(t.read("taken"), "mine");
  EXPECT_TRUE(rename_over_claim(dir, "from", dir, "free").ok());
  EXPECT_EQ(t.read("free"), "x");
  EXPECT_FALSE(t.exists("from"));
  t.mkdir("folder");
  EXPECT_TRUE(rename_over_claim(dir, "folder", dir, "folder2").ok());
  EXPECT_TRUE(std::filesystem::is_directory(t.at("folder2")));
  ::close(dir);
}

}  // namespace
}  // namespace bm::sync
