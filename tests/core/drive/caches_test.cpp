// The drive's short-lived caches at their boundaries, with the monotonic
// clock moved by hand: listings under 5 s, the storage list under 60 s (an
// empty one never), root nodes under 60 s, clear_caches, forget_folder and
// forget_listing, and a listing that fails on its third page.

#include <gtest/gtest.h>

#include <thread>

#include "core/support/client_fixture.h"
#include "core/support/drive_fs.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "drive/fs/bm_fs.h"

namespace bm::drive {
namespace {

using bm::test::run;
using std::chrono::milliseconds;
using Calls = std::vector<std::string>;

class LocalDriveCaches : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fx_ = new test::DriveFsFixture(
        {{"folders", {"docs"}}, {"children", {{"path", "three"}, {"count", 25}}}});
  }
  static void TearDownTestSuite() {
    delete fx_;
    fx_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(fx_->ok()) << fx_->error();
    fx_->live().control("DELETE", "/script");
    fx_->live().settings({{"force_page_size", nullptr}});
    fx_->clocks().set(milliseconds(0));
    fx_->take_calls();
  }
  static test::DriveFsFixture* fx_;
};

test::DriveFsFixture* LocalDriveCaches::fx_ = nullptr;

TEST_F(LocalDriveCaches, EachLookupAtItsLifetimeBoundary) {
  const std::string docs = fx_->id("docs");
  const std::string root = fx_->id("/");
  struct Row {
    const char* what;
    int64_t second_at_ms;  // when the second lookup runs, after the first
    size_t second_calls;
  } rows[] = {
      {"listing", 4900, 0},   {"listing", 5000, 1}, {"storages", 59900, 0},
      {"storages", 60000, 1}, {"root", 59900, 0},   {"root", 60000, 1},
  };
  for (const auto& r : rows) {
    fx_->clocks().set(milliseconds(0));
    BmFs fs = fx_->fresh_fs();
    auto lookup = [&]() -> bool {
      std::string w = r.what;
      if (w == "listing") return run(fs.list_folder(docs)).ok();
      if (w == "storages") return run(fs.storages()).ok();
      return run(fs.node(root)).ok();
    };
    ASSERT_TRUE(lookup()) << r.what;
    ASSERT_EQ(fx_->take_calls().size(), 1u) << r.what;
    fx_->clocks().set(milliseconds(r.second_at_ms));
    ASSERT_TRUE(lookup()) << r.what;
    EXPECT_EQ(fx_->take_calls().size(), r.second_calls) << r.what << " at " << r.second_at_ms;
  }
}

TEST_F(LocalDriveCaches, AnEmptyStorageListIsNeverFresh) {
  fx_->live().script({{"path", "/api/client/v1/storages"},
                      {"method", "GET"},
                      {"body", {{"items", nlohmann::json::array()}}},
                      {"times", 3}});
  BmFs fs = fx_->fresh_fs();
  for (int i = 0; i < 3; ++i) {
    auto list = run(fs.storages());
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->empty());
  }
  EXPECT_EQ(fx_->take_calls(), (Calls{"GET storages", "GET storages", "GET storages"}));
}

TEST_F(LocalDriveCaches, ClearCachesMakesEveryLookupAskAgain) {
  const std::string docs = fx_->id("docs");
  BmFs fs = fx_->fresh_fs();
  auto storages = run(fs.storages());
  ASSERT_TRUE(storages && !storages->empty());
  ASSERT_TRUE(run(fs.root_node(storages->front())));
  ASSERT_TRUE(run(fs.list_folder(docs)));
  ASSERT_TRUE(run(fs.search(storages->front(), "x")));
  ASSERT_EQ(fx_->take_calls().size(), 4u);
  // All four are fresh...
  ASSERT_TRUE(run(fs.storages()));
  ASSERT_TRUE(run(fs.root_node(storages->front())));
  ASSERT_TRUE(run(fs.list_folder(docs)));
  ASSERT_TRUE(run(fs.search(storages->front(), "x")));
  ASSERT_TRUE(fx_->take_calls().empty());
  // ...until the caches are cleared.
  fs.clear_caches();
  ASSERT_TRUE(run(fs.storages()));
  ASSERT_TRUE(run(fs.root_node(storages->front())));
  ASSERT_TRUE(run(fs.list_folder(docs)));
  ASSERT_TRUE(run(fs.search(storages->front(), "x")));
  EXPECT_EQ(fx_->take_calls(),
            (Calls{"GET storages", "GET nodes/{/}", "GET nodes/{docs}/children", "GET search"}));
}

TEST_F(LocalDriveCaches, ForgetFolderDropsOnlyThatListing) {
  const std::string docs = fx_->id("docs");
  const std::string three = fx_->id("three");
  BmFs fs = fx_->fresh_fs();
  ASSERT_TRUE(run(fs.list_folder(docs)));
  ASSERT_TRUE(run(fs.list_folder(three)));
  fx_->take_calls();
  fs.forget_folder(docs);
  ASSERT_TRUE(run(fs.list_folder(docs)));
  ASSERT_TRUE(run(fs.list_folder(three)));
  EXPECT_EQ(fx_->take_calls(), (Calls{"GET nodes/{docs}/children"}));
}

TEST_F(LocalDriveCaches, AFailureOnTheThirdPageKeepsTheOlderListing) {
  const std::string three = fx_->id("three");
  fx_->live().settings({{"force_page_size", 10}});
  BmFs fs = fx_->fresh_fs();
  auto first = run(fs.list_folder(three));
  ASSERT_TRUE(first) << first.error().display();
  ASSERT_EQ((*first)->nodes().size(), 25u);  // three pages joined in order
  EXPECT_EQ((*first)->nodes()[24].name, "item-25.txt");
  ASSERT_EQ(fx_->take_calls().size(), 3u);

  fx_->clocks().set(milliseconds(5000));
  const std::string path = "/api/client/v1/nodes/" + three + "/children";
  fx_->live().script({{"path", path}, {"method", "GET"}, {"pass", true}, {"times", 2}});
  fx_->live().script({{"path", path},
                      {"method", "GET"},
                      {"status", 503},
                      {"body", {{"error", {{"code", "unavailable"}, {"message", "m"}}}}}});
  auto failed = run(fs.list_folder(three));
  ASSERT_FALSE(failed);
  EXPECT_EQ(fx_->take_calls().size(), 3u);

  // The listing stored before the failure is still the cached one.
  fx_->clocks().set(milliseconds(1000));
  auto again = run(fs.list_folder(three));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->get(), first->get());
  EXPECT_TRUE(fx_->take_calls().empty());
}

// A write the drive made into a folder: the folder's next listing asks the
// server (what other devices changed there shows at once), while the name
// checks of further writes still answer from the cached listing and the
// drive's own writes. A listing fetched across a write takes that write in
// and is asked for again next time.
TEST_F(LocalDriveCaches, AWriteMakesTheNextListingAskWhileNameChecksStayCached) {
  const std::string docs = fx_->id("docs");
  auto written = [](std::string id, std::string name) {
    api::Node n;
    n.id = std::move(id);
    n.name = std::move(name);
    n.etag = "\"1\"";
    return n;
  };
  auto names = [](const ListingPtr& l) {
    std::vector<std::string> out;
    for (const auto& n : l->nodes()) out.push_back(n.name);
    return out;
  };
  BmFs fs = fx_->fresh_fs();
  ASSERT_TRUE(run(fs.list_folder(docs)));
  fx_->take_calls();

  fs.forget_listing(docs, written("w-1", "w.txt"));
  fs.forget_listing(docs, written("w-1", "w2.txt"));  // the same node again: replaced
  auto hit = run(fs.find_child(docs, "w2.txt"));
  ASSERT_TRUE(hit && *hit);
  EXPECT_EQ((*hit)->id, "w-1");
  auto gone = run(fs.find_child(docs, "w.txt"));
  ASSERT_TRUE(gone);
  EXPECT_FALSE(*gone);
  EXPECT_TRUE(fx_->take_calls().empty());

  // The listing itself is the server's, once: the noted node is not on the
  // server, so neither the listing nor the next name check shows it.
  auto fresh = run(fs.list_folder(docs));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(names(*fresh), std::vector<std::string>{});
  EXPECT_EQ(fx_->take_calls(), (Calls{"GET nodes/{docs}/children"}));
  auto after = run(fs.find_child(docs, "w2.txt"));
  ASSERT_TRUE(after);
  EXPECT_FALSE(*after);
  ASSERT_TRUE(run(fs.list_folder(docs)));
  EXPECT_TRUE(fx_->take_calls().empty());

  // A write that ends while the folder is being listed.
  fx_->clocks().set(milliseconds(5000));
  const std::string path = "/api/client/v1/nodes/" + docs + "/children";
  fx_->live().script({{"path", path}, {"method", "GET"}, {"pass", true}, {"delay_ms", 400}});
  auto listing = bm::test::spawn_future(fs.list_folder(docs));
  for (int i = 0; i < 500 && fx_->take_calls().empty(); ++i) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  fs.forget_listing(docs, written("late-1", "late.txt"));
  auto raced = listing.get();
  ASSERT_TRUE(raced) << raced.error().display();
  EXPECT_EQ(names(*raced), std::vector<std::string>{"late.txt"});
  ASSERT_TRUE(run(fs.list_folder(docs)));
  EXPECT_EQ(fx_->take_calls(), (Calls{"GET nodes/{docs}/children"}));
}

}  // namespace
}  // namespace bm::drive
