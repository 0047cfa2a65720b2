/*
 * Covers two folder helpers. safe_join is pure path work: an arbitrary name is turned into a
 * single component under a base, checked from a table without touching the disk. remove_dir_quiet
 * runs on real trees, where an absent folder counts as success but other failures come back as an
 * Io error.
 */
#include "fs/folders.h"

#include <gtest/gtest.h>

#include "core/support/files.h"
#include "core/support/temp_dir.h"

namespace bm {
namespace {

namespace fs = std::filesystem;

TEST(SafeJoin, EveryNameBecomesOneOrdinaryComponent) {
  struct Row {
    std::string name;
    std::string component;
  };
  // Separators and the colon each become an underscore, so "://" gives three. Names that would
  // mean the base or its parent become "_", while "..." is an ordinary file name and stays.
  const Row rows[] = {
      {"a/b:c\\d", "a_b_c_d"},
      {"https://drive.example:8443", "https___drive.example_8443"},
      {"..", "_"},
      {".", "_"},
      {"", "_"},
      {"/", "_"},
      {"...", "..."},
      {"Мои файлы", "Мои файлы"},
  };
  for (const Row& row : rows) {
    fs::path joined = safe_join("/data/favorites", row.name);
    EXPECT_EQ(joined, fs::path("/data/favorites") / row.component) << row.name;
    // Catches a result that climbs out of the base or nests deeper.
    EXPECT_EQ(joined.parent_path(), fs::path("/data/favorites")) << row.name;
  }
}

TEST(RemoveDirQuiet, RemovesTheTreeAndAMissingFolderIsSuccess) {
  test::TempDir tmp;
  fs::path tree = tmp.path() / "favorites";
  fs::create_directories(tree / "s1" / "id");
  test::write_file(tree / "s1" / "id" / "a.txt", "x");
  fs::create_directories(tmp.path() / "outside");
  test::write_file(tmp.path() / "outside" / "kept.txt", "keep");
  fs::create_directory_symlink(tmp.path() / "outside", tree / "link");

  ASSERT_TRUE(remove_dir_quiet(tree));
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_TRUE(fs::exists(tmp.path() / "outside" / "kept.txt")) << "links are not followed";
  EXPECT_TRUE(remove_dir_quiet(tree)) << "already gone";
}

TEST(RemoveDirQuiet, AnotherFailureIsAnIoErrorNamingThePath) {
  test::TempDir tmp;
  test::write_file(tmp.path() / "file", "x");
  // The parent is a regular file, so the system reports "not a directory", which differs from a
  // path that is simply absent.
  fs::path below_a_file = tmp.path() / "file" / "sub";
  Status st = remove_dir_quiet(below_a_file);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind(), CoreError::Kind::Io);
  EXPECT_NE(st.error().display().find(below_a_file.string()), std::string::npos)
      << st.error().display();
}

}  // namespace
}  // namespace bm
