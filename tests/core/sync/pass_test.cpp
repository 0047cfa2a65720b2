#include "sync/pass.h"

#include <gtest/gtest.h>

#include "core/support/sync_fixture.h"

namespace bm::sync {
namespace {

using test_sync::SyncWorld;

TEST(SyncPass, FirstPassBringsBothSidesTogether) {
  SyncWorld w;
  ASSERT_TRUE(w.ok()) << w.error();
  w.write_local("local.txt", "from the phone");
  w.write_local("docs/deep/note.md", "deep");
  w.write_remote("server.txt", "from the server");
  w.write_remote("shared/a.txt", "a");
  auto s = w.sync_once();
  EXPECT_TRUE(s.errors.empty()) << s.errors.front();
  EXPECT_EQ(s.uploaded, 2u);
  EXPECT_EQ(s.downloaded, 2u);
  EXPECT_TRUE(w.sides_agree());
  // A second pass finds nothing to do.
  auto again = w.sync_once();
  EXPECT_EQ(again, PassStats{});
  EXPECT_EQ(w.engine()->snapshot().cycles, 2u);
}

}  // namespace
}  // namespace bm::sync
