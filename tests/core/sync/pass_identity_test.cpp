// Files that keep their size and time while their content changes under
// their name: another file moved over it, two names swapped, a copy put
// back with its times, an edit of a file dated before 1970. Each is sent
// by the next pass.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "core/support/sync_fixture.h"

namespace bm::sync {
namespace {

namespace fs = std::filesystem;
using test::joined;
using test::SyncWorld;

// 2024-03-01 12:00:00 UTC: the whole-second time another device (a camera
// writing to a FAT card, say) gave both files.
constexpr int64_t kSharedTime = 1'709'294'400;

struct Swap {
  const char* what;
  std::function<void(const fs::path& root)> change;
  std::map<std::string, std::string> after;  // both sides
};

TEST(SyncIdentity, AnotherFileUnderANameOfTheSameSizeAndTimeIsSent) {
  const Swap cases[] = {
      {"a.txt moved over b.txt",
       [](const fs::path& root) { fs::rename(root / "a.txt", root / "b.txt"); },
       {{"b.txt", "AAAA"}}},
      {"a.txt and b.txt swapped",
       [](const fs::path& root) {
         fs::rename(root / "a.txt", root / "t");
         fs::rename(root / "b.txt", root / "a.txt");
         fs::rename(root / "t", root / "b.txt");
       },
       {{"a.txt", "BBBB"}, {"b.txt", "AAAA"}}},
      {"a.txt copied over b.txt with its times",
       [](const fs::path& root) {
         fs::copy_file(root / "a.txt", root / "b.txt", fs::copy_options::overwrite_existing);
         struct timespec times[2] = {{0, UTIME_OMIT}, {kSharedTime, 0}};
         ::utimensat(AT_FDCWD, (root / "b.txt").c_str(), times, 0);
       },
       {{"a.txt", "AAAA"}, {"b.txt", "AAAA"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SyncWorld w;
    ASSERT_WORLD(w);
    w.write_remote("a.txt", "AAAA", kSharedTime);
    w.write_remote("b.txt", "BBBB", kSharedTime);
    auto first = w.sync_once();
    ASSERT_EQ(joined(first.errors), "");
    ASSERT_EQ(first.downloaded, 2u);
    ASSERT_EQ(fs::last_write_time(w.local_root() / "a.txt"),
              fs::last_write_time(w.local_root() / "b.txt"));

    c.change(w.local_root());
    auto s = w.sync_once();
    EXPECT_EQ(joined(s.errors), "");
    EXPECT_EQ(s.conflicts, 0u);
    EXPECT_EQ(w.remote_listing(), c.after);
    EXPECT_EQ(w.local_listing(), c.after);
    auto again = w.sync_once();
    EXPECT_EQ(again.uploaded + again.downloaded + again.deleted_remote, 0u) << "all sent once";
  }
}

// A file dated 1960 keeps its date in the row, so an edit that keeps the
// size is sent whether it keeps that date or puts another old one.
TEST(SyncIdentity, AnEditOfAFileDatedBefore1970IsSent) {
  constexpr int64_t k1960 = -315'619'200;
  const struct {
    const char* what;
    int64_t edited_secs;
  } cases[] = {{"the same old date", k1960}, {"another old date", k1960 + 86'400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SyncWorld w;
    ASSERT_WORLD(w);
    w.write_local("old.txt", "from 1960");
    w.local().set_mtime("local/old.txt", k1960);
    auto first = w.sync_once();
    ASSERT_EQ(joined(first.errors), "");
    ASSERT_EQ(w.read_remote("old.txt"), "from 1960");

    w.write_local("old.txt", "from 1961");
    w.local().set_mtime("local/old.txt", c.edited_secs);
    auto s = w.sync_once();
    EXPECT_EQ(joined(s.errors), "");
    EXPECT_EQ(s.uploaded, 1u);
    EXPECT_EQ(w.read_remote("old.txt"), "from 1961");
    EXPECT_TRUE(w.sides_agree());
  }
}

}  // namespace
}  // namespace bm::sync
