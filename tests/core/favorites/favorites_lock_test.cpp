/*
 * Checks that remove_all_copies waits for favorites_lock. The test takes the lock itself in place
 * of a sync, starts the removal on the side, sees the copies untouched while it waits, and lets it
 * finish by unlocking.
 */
#include "favorites/favorites_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"

namespace bm::favorites {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(FavoritesLock, RemovingTheCopiesWaitsForARunningSync) {
  test::TempDir tmp;
  fs::path dir = tmp.path() / "favorites";
  fs::create_directories(dir / "s1" / "id");
  test::write_file(dir / "s1" / "id" / "a.txt", "x");

  // A sync in progress holds the lock.
  ASSERT_TRUE(favorites_lock().try_lock());
  auto removed = test::spawn_future(remove_all_copies(dir));
  EXPECT_EQ(removed.wait_for(200ms), std::future_status::timeout);
  EXPECT_TRUE(fs::exists(dir / "s1" / "id" / "a.txt"));
  favorites_lock().unlock();

  // Five seconds only bounds a failure; a working removal ends the wait early.
  ASSERT_EQ(removed.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(removed.get());
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(test::run(remove_all_copies(dir))) << "a missing folder is no failure";
}

}  // namespace
}  // namespace bm::favorites
