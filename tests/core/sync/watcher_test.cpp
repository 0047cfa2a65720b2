/*
 * Checks FolderWatcher against real folders and real time: changes are made on disk, and Notices
 * records when the watcher calls back. The tests wait for an expected notice with a generous
 * limit, but must sleep past the quiet time to show that none came. Each change whose notice is
 * counted separately has to wait for the previous notice, or the two would merge into one.
 */
#include "sync/watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/support/files.h"
#include "core/support/temp_dir.h"

namespace bm::sync {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kQuiet = 300ms;

// The instants of the notices a watcher gave.
struct Notices {
  std::mutex m;
  std::condition_variable cv;
  std::vector<Clock::time_point> at;

  // The callback keeps a pointer to this object, so a Notices must outlive its watcher; the tests
  // declare it first, and it is destroyed last.
  FolderWatcher::Notice sink() {
    return [this] {
      std::lock_guard g(m);
      at.push_back(Clock::now());
      cv.notify_all();
    };
  }
  // Waits up to `limit` for the n-th notice; gives how many came.
  size_t wait_for(size_t n, std::chrono::milliseconds limit = 3s) {
    // Returns the full count, which can exceed `n`, so comparing it for equality also catches
    // surplus notices.
    std::unique_lock g(m);
    cv.wait_for(g, limit, [&] { return at.size() >= n; });
    return at.size();
  }
  size_t count() {
    std::lock_guard g(m);
    return at.size();
  }
};

TEST(FolderWatcher, ABurstGivesOneNoticeAfterTheQuietTime) {
  test::TempDir tmp;
  Notices notices;
  auto w = FolderWatcher::start(tmp.path(), kQuiet, notices.sink());
  ASSERT_TRUE(w) << w.error().display();
  // Changes 100 ms apart keep the folder from being quiet.
  for (int i = 0; i < 6; ++i) {
    test::write_file(tmp.path() / ("f" + std::to_string(i)), "x");
    std::this_thread::sleep_for(100ms);
  }
  auto last = Clock::now();
  ASSERT_EQ(notices.wait_for(1), 1u);
  auto delay = notices.at[0] - last;
  // The last write came about 100 ms before `last`, so a notice 300 ms after that write is some
  // 200 ms after `last`; the bound of 190 ms leaves a little slack.
  EXPECT_GE(delay, kQuiet - 110ms);
  EXPECT_LT(delay, kQuiet + 700ms);
  std::this_thread::sleep_for(kQuiet * 2);
  EXPECT_EQ(notices.count(), 1u) << "one burst, one notice";
}

TEST(FolderWatcher, FoldersThatAppearAreWatchedToo) {
  test::TempDir tmp;
  fs::create_directories(tmp.path() / "old" / "deep");
  Notices notices;
  auto w = FolderWatcher::start(tmp.path(), kQuiet, notices.sink());
  ASSERT_TRUE(w) << w.error().display();
  // The root, "old" and "old/deep".
  EXPECT_EQ((*w)->watched(), 3u);

  fs::create_directories(tmp.path() / "new" / "a" / "b");
  ASSERT_EQ(notices.wait_for(1), 1u);
  // Three more: "new", "new/a" and "new/a/b", though they may all have appeared before the first
  // could be watched.
  EXPECT_EQ((*w)->watched(), 6u);
  // A change deep in the new folder reaches the watcher.
  test::write_file(tmp.path() / "new" / "a" / "b" / "x.txt", "x");
  EXPECT_EQ(notices.wait_for(2), 2u);
  test::write_file(tmp.path() / "old" / "deep" / "y.txt", "y");
  EXPECT_EQ(notices.wait_for(3), 3u);

  fs::remove_all(tmp.path() / "new");
  EXPECT_EQ(notices.wait_for(4), 4u);
  EXPECT_EQ((*w)->watched(), 3u) << "watches of removed folders go";
}

TEST(FolderWatcher, ARootThatCannotBeWatchedIsAnError) {
  test::TempDir tmp;
  test::write_file(tmp.path() / "file", "x");
  for (fs::path root : {tmp.path() / "missing", tmp.path() / "file"}) {
    Notices notices;
    auto w = FolderWatcher::start(root, kQuiet, notices.sink());
    ASSERT_FALSE(w) << root;
    EXPECT_EQ(w.error().kind(), CoreError::Kind::Io);
    EXPECT_NE(w.error().display().find(root.string()), std::string::npos) << w.error().display();
  }
}

TEST(FolderWatcher, NoNoticeAfterTheWatcherIsGone) {
  test::TempDir tmp;
  Notices notices;
  {
    auto w = FolderWatcher::start(tmp.path(), kQuiet, notices.sink());
    ASSERT_TRUE(w);
    // The watcher goes at the end of this block, normally well within the 300 ms, so the notice
    // for this write is still pending and must be dropped.
    test::write_file(tmp.path() / "a", "x");
  }
  std::this_thread::sleep_for(kQuiet * 2);
  EXPECT_EQ(notices.count(), 0u);
}

}  // namespace
}  // namespace bm::sync
