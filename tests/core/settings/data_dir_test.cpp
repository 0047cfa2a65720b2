/*
 * Builds real folder trees under a temporary root and checks what create_data_dirs does to their
 * modes, their contents and the places it must leave alone. The fixture sets a known umask before
 * a test and puts the old one back afterwards, because the umask belongs to the whole process and
 * would leak into later tests. The last test needs no fixture: it compares computed paths and
 * touches nothing on disk.
 */
#include "settings/data_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/support/files.h"
#include "core/support/temp_dir.h"

namespace bm {
namespace {

namespace fs = std::filesystem;

class DataDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    old_mask_ = ::umask(022);
  }
  void TearDown() override { ::umask(old_mask_); }
  test::TempDir tmp_;
  fs::path root_;
  mode_t old_mask_ = 022;
};

TEST_F(DataDirTest, MakesTheFiveFoldersOwnerOnlyUnderAnyMask) {
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    SCOPED_TRACE(mask);
    ::umask(mask);
    // The mask is printed in decimal, so 022 gives "m18" and 077 gives "m63". A separate tree per
    // mask means the folders are really created under it, not found from the pass before.
    fs::path d = root_ / ("m" + std::to_string(mask)) / "parent" / "inst";
    ASSERT_TRUE(create_data_dirs(d).ok());
    for (const fs::path& p : {d, cache_dir(d), sync_dir(d), logs_dir(d), tmp_dir(d)}) {
      EXPECT_TRUE(fs::is_directory(p)) << p;
      EXPECT_EQ(test::mode_bits(p), 0700u) << p;
    }
    // Parents the creation had to make keep the mask's bits.
    EXPECT_EQ(test::mode_bits(d.parent_path()), 0777u & ~mask);
    // These folders are not part of the initial set, so a fresh data folder must not contain them.
    for (const char* later : {"favorites", "recent", "avatar", "branding"}) {
      EXPECT_FALSE(fs::exists(d / later)) << later;
    }
  }
}

TEST_F(DataDirTest, AnExistingTreeOnlyGetsItsBitsChanged) {
  fs::path d = root_ / "inst";
  // The empty name stands for the data folder itself. "favorites" is the control: it exists with
  // the same 0755 but is outside the five folders.
  for (const char* sub : {"", "cache", "sync", "logs", "tmp", "favorites"}) {
    fs::create_directories(d / sub);
    ::chmod((d / sub).c_str(), 0755);
  }
  // The unnamed stream closes at the end of the statement, so the text is in the file before the
  // call under test.
  std::ofstream(d / "cache" / "index.sqlite") << "keep me";
  std::ofstream(d / "settings.json") << "{}";
  ::chmod((d / "settings.json").c_str(), 0644);

  ASSERT_TRUE(create_data_dirs(d).ok());
  for (const char* sub : {"", "cache", "sync", "logs", "tmp"})
    EXPECT_EQ(test::mode_bits(d / sub), 0700u) << sub;
  EXPECT_EQ(test::mode_bits(d / "favorites"), 0755u);
  EXPECT_EQ(test::mode_bits(d / "settings.json"), 0644u);
  std::ifstream in(d / "cache" / "index.sqlite");
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "keep me");
}

TEST_F(DataDirTest, AWorkingFolderThatIsALinkLeavesItsTargetsModeAlone) {
  fs::path d = root_ / "inst";
  fs::create_directories(d);
  fs::create_directories(root_ / "outside");
  ::chmod((root_ / "outside").c_str(), 0755);
  // chmod follows links, so changing the mode through "tmp" would turn the outside folder's 0755
  // into 0700.
  fs::create_symlink(root_ / "outside", d / "tmp");
  ASSERT_TRUE(create_data_dirs(d).ok());
  EXPECT_EQ(test::mode_bits(root_ / "outside"), 0755u);
  // The link does not stop the other working folders from being made.
  EXPECT_EQ(test::mode_bits(d / "sync"), 0700u);
}

TEST_F(DataDirTest, AFileNamedCacheFailsAndLaterFoldersAreNotMade) {
  fs::path d = root_ / "inst";
  fs::create_directories(d);
  // A regular file holds the name, so the folder cannot be created there.
  std::ofstream(d / "cache") << "not a folder";
  Status s = create_data_dirs(d);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind(), CoreError::Kind::Io);
  EXPECT_TRUE(s.error().display().starts_with("ввод-вывод: ")) << s.error().display();
  EXPECT_NE(s.error().display().find("(os error "), std::string::npos) << s.error().display();
  // The text names the folder it was about.
  EXPECT_TRUE(s.error().display().starts_with("ввод-вывод: " + (d / "cache").string() + ": "))
      << s.error().display();
  EXPECT_EQ(test::mode_bits(d), 0700u);  // made before the failure
  for (const char* sub : {"sync", "logs", "tmp"}) EXPECT_FALSE(fs::exists(d / sub)) << sub;
}

TEST_F(DataDirTest, ARootThatIsAFileFails) {
  std::ofstream(root_ / "file") << "x";
  // The parent is a regular file, so no folder can be made beneath it.
  Status s = create_data_dirs(root_ / "file" / "inst");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().kind(), CoreError::Kind::Io);
}

TEST(DataDirPaths, BuildPathsOnly) {
  const fs::path d = "/data/inst";
  EXPECT_EQ(cache_dir(d), fs::path("/data/inst/cache"));
  EXPECT_EQ(sync_dir(d), fs::path("/data/inst/sync"));
  EXPECT_EQ(logs_dir(d), fs::path("/data/inst/logs"));
  EXPECT_EQ(tmp_dir(d), fs::path("/data/inst/tmp"));
  EXPECT_EQ(favorites_dir(d), fs::path("/data/inst/favorites"));
  EXPECT_EQ(recent_dir(d), fs::path("/data/inst/recent"));
  fs::path avatar = avatar_path(d, "srv-1");
  EXPECT_EQ(avatar, fs::path("/data/inst/avatar/srv-1.img"));
  EXPECT_EQ(avatar.parent_path().filename(), "avatar");
  EXPECT_EQ(avatar.filename(), "srv-1.img");
  EXPECT_EQ(branding_icon_path(d, "k"), fs::path("/data/inst/branding/k.img"));
  // Relies on the machine having no /data/inst of its own.
  EXPECT_FALSE(fs::exists("/data/inst"));
}

}  // namespace
}  // namespace bm
