/*
 * Checks path validation by its exact messages. check_no_nul looks at the string alone, while
 * check_file_destination also consults the disk, so its table is built around a temporary folder
 * holding one subfolder, "dir". Accepted rows carry an empty error.
 */
#include "fs/path_check.h"

#include <gtest/gtest.h>

#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"

namespace bm {
namespace {

namespace fs = std::filesystem;

TEST(PathCheck, ANulAnywhereIsRefused) {
  EXPECT_TRUE(check_no_nul("plain/name.txt"));
  // The explicit lengths keep the bytes after the zero; built from a plain literal, "x\0y" would
  // end at "x" and pass.
  for (std::string bad : {std::string("x\0y", 3), std::string("\0", 1), std::string("a/\0", 3)}) {
    Status st = check_no_nul(bad);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().display(), "путь содержит нулевой байт");
  }
}

TEST(PathCheck, ADestinationMustNameAFileInAFolderThatExists) {
  test::TempDir tmp;
  const std::string d = tmp.path().string();
  fs::create_directories(tmp.path() / "dir");
  struct Row {
    std::string dest;
    std::string error;  // "" when accepted
  };
  // Nothing creates file.bin, so it is accepted as a new file in one row and reported as an absent
  // folder in another. A trailing slash leaves no file name, so "/dir/" and "/dir" fail with
  // different messages.
  const Row rows[] = {
      {d + "/dir/file.bin", ""},
      {d + "/new.bin", ""},
      {"bare-name-in-the-current-folder.bin", ""},
      {"", "путь назначения  не называет файл"},
      {"..", "путь назначения .. не называет файл"},
      {".", "путь назначения . не называет файл"},
      {"/", "путь назначения / не называет файл"},
      {d + "/dir/", "путь назначения " + d + "/dir/ не называет файл"},
      {d + "/dir/..", "путь назначения " + d + "/dir/.. не называет файл"},
      {d + "/dir", "путь назначения " + d + "/dir — папка"},
      {d + "/missing/file.bin", "папки назначения " + d + "/missing нет"},
      {d + "/dir/file.bin/x", "папки назначения " + d + "/dir/file.bin нет"},
      {std::string("x\0y", 3), "путь содержит нулевой байт"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.dest);
    Status st = check_file_destination(r.dest);
    if (r.error.empty()) {
      EXPECT_TRUE(st) << st.error().display();
    } else {
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().display(), r.error);
    }
  }
}

}  // namespace
}  // namespace bm
