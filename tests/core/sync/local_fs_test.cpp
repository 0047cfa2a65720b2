#include "sync/local_fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/support/sync_tree.h"
#include "encoding/utf8.h"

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

std::string repeat(const std::string& piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(ConflictName, LongNamesCutTheirStemBetweenCharactersToFit) {
  const Timestamp at{1'718'000'000, 0};
  const std::string ya = "\xD1\x8F";  // я
  struct Case {
    const char* what;
    std::string name;
    unsigned n;
    std::string want;
  };
  const Case cases[] = {
      {"Latin, 255 bytes", std::string(251, 'n') + ".txt", 1,
       std::string(220, 'n') + ".conflict-Phone-20240610-061320.txt"},
      {"Latin, one that just fits", std::string(220, 'n') + ".txt", 1,
       std::string(220, 'n') + ".conflict-Phone-20240610-061320.txt"},
      {"Latin, numbered", std::string(251, 'n') + ".txt", 2,
       std::string(218, 'n') + ".conflict-Phone-20240610-061320-2.txt"},
      {"Cyrillic, 255 bytes: 219 bytes of room keep 109 letters", repeat(ya, 125) + ".docx", 1,
       repeat(ya, 109) + ".conflict-Phone-20240610-061320.docx"},
      {"an extension too long to keep", "a." + std::string(240, 'x'), 1,
       "a." + std::string(222, 'x') + ".conflict-Phone-20240610-061320"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string got = conflict_name(c.name, "Phone", at, c.n);
    EXPECT_EQ(got, c.want);
    EXPECT_LE(got.size(), kNameMax);
  }
}

// The temporaries of names near the limit take a cut stem that still fits,
// tells two long names of one beginning apart, and is known as theirs.
TEST(PartName, FitsTheLimitAndIsKnownAsTheFilesTemporary) {
  const std::string ya = "\xD1\x8F";
  const std::string names[] = {
      "a.txt",
      std::string(233, 'n'),            // the longest that keeps its whole name
      std::string(234, 'n'),            // the shortest that is cut
      std::string(251, 'n') + "a.txt",  // 255 bytes
      std::string(251, 'n') + "b.txt",  // the same beginning
      repeat(ya, 125) + ".docx",        // 255 bytes, two-byte letters
  };
  std::set<std::string> parts;
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    const std::string part = own_part_name(name);
    EXPECT_LE(part.size(), kNameMax);
    EXPECT_TRUE(part.ends_with(".part"));
    EXPECT_TRUE(is_utf8(part));
    EXPECT_TRUE(is_part_name_of(part, name));
    EXPECT_EQ(part.starts_with(name), name.size() + 22 <= kNameMax);
    EXPECT_TRUE(parts.insert(part).second) << "one temporary per name";
    for (const auto& other : names) {
      if (other != name) {
        EXPECT_FALSE(is_part_name_of(part, other)) << other;
      }
    }
    // A folder that takes shorter names gets a shorter temporary.
    EXPECT_LE(own_part_name(name, 143).size(), 143u);
    EXPECT_TRUE(is_part_name_of(own_part_name(name, 143), name));
  }
  EXPECT_FALSE(is_part_name_of("a.txt.0123456789abcdeg.part", "a.txt"));
  EXPECT_FALSE(is_part_name_of("a.txt~00000000.0123456789abcdef.part", "a.txt"));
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
