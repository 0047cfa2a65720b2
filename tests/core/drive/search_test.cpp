// The drive's search: unique display names, paging that stops once more than
// 1999 nodes are held or the cursor ends, and the 4 s result cache.

#include <gtest/gtest.h>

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

api::Node named(std::string name) {
  api::Node n;
  n.name = std::move(name);
  return n;
}

// Numbering counts how often the server's own name has come up so far, so the third "report.pdf"
// becomes "report (3).pdf". The number goes before the last dot only, giving "archive.tar (2).gz",
// and a leading dot starts no extension, giving ".profile (2)". The output may still hold two
// equal names, as "report (2).pdf" shows.
TEST(LocalDriveSearchNames, RepeatedNamesAreNumberedInServerOrder) {
  std::vector<std::string> in = {"report.pdf",     "README",        "report.pdf",     ".profile",
                                 "README",         ".profile",      "archive.tar.gz", "report.pdf",
                                 "archive.tar.gz", "report (2).pdf"};
  std::vector<std::string> want = {
      "report.pdf", "README", "report (2).pdf", ".profile", "README (2)", ".profile (2)",
      "archive.tar.gz", "report (3).pdf", "archive.tar (2).gz",
      // Counting looks only at the server's names: this one keeps its own.
      "report (2).pdf"};
  std::vector<api::Node> nodes;
  for (auto& n : in) nodes.push_back(named(n));
  unique_search_names(nodes);
  std::vector<std::string> got;
  for (auto& n : nodes) got.push_back(n.name);
  EXPECT_EQ(got, want);
}

// Every hit has its own id but the same name, so the numbering has to run over all of them. A null
// `next` goes out as a JSON null cursor.
nlohmann::json hits(int first, int count, nlohmann::json next) {
  nlohmann::json items = nlohmann::json::array();
  for (int i = first; i < first + count; ++i) {
    items.push_back({{"id", "h" + std::to_string(i)},
                     {"type", "file"},
                     {"name", "hit.txt"},
                     {"etag", "\"e\""},
                     {"can", nlohmann::json::object()}});
  }
  return {{"items", items}, {"next_cursor", next}};
}

class LocalDriveSearch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Two folders hold a file of the same name, so an unscripted search for "report" also has a
    // duplicate to number.
    fx_ = new test::DriveFsFixture(
        nlohmann::json{{"files", {{"a/report.pdf", "1"}, {"b/report.pdf", "2"}}}});
  }
  static void TearDownTestSuite() {
    delete fx_;
    fx_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(fx_->ok()) << fx_->error();
    fx_->live().control("DELETE", "/script");
    fx_->clocks().set(milliseconds(0));
    fx_->take_calls();
    auto list = run(fx_->fresh_fs().storages());
    ASSERT_TRUE(list && !list->empty());
    storage_ = list->front();
    // Drops the calls made by storages(), so that each test counts only the requests of its own
    // searches.
    fx_->take_calls();
  }
  // Scripted pages are answered in the order they are queued, one for each request.
  void queue(nlohmann::json page) {
    fx_->live().script({{"path", "/api/client/v1/search"}, {"method", "GET"}, {"body", page}});
  }
  static test::DriveFsFixture* fx_;
  api::Storage storage_;
};

test::DriveFsFixture* LocalDriveSearch::fx_ = nullptr;

TEST_F(LocalDriveSearch, PagingStopsOnceMoreThan1999NodesAreHeld) {
  // After this page 1000 nodes are held, which is not more than 1999, so c1 is followed. The
  // second page brings 2000, and paging stops although c2 is on offer.
  queue(hits(0, 1000, "c1"));
  queue(hits(1000, 1000, "c2"));
  queue(hits(2000, 1000, nullptr));
  auto got = run(fx_->fresh_fs().search(storage_, "hit"));
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ((*got)->nodes().size(), 2000u);
  // Numbering runs over the joined pages: index 1999 is the 2000th "hit.txt", not the 1000th of
  // its page.
  EXPECT_EQ((*got)->nodes()[1999].name, "hit (2000).txt");
  auto log = fx_->take_requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].target, "/api/client/v1/search?q=hit&storage_id=" + storage_.id);
  EXPECT_EQ(log[1].target, "/api/client/v1/search?q=hit&storage_id=" + storage_.id + "&cursor=c1");
  fx_->live().control("DELETE", "/script");
}

// Three nodes are far below the limit, so only the empty cursor can end paging here.
TEST_F(LocalDriveSearch, AnEmptyCursorEndsPaging) {
  queue(hits(0, 3, ""));
  auto got = run(fx_->fresh_fs().search(storage_, "hit"));
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)->nodes().size(), 3u);
  EXPECT_EQ(fx_->take_calls().size(), 1u);
}

TEST_F(LocalDriveSearch, ResultsAreCachedUnder5sUntilCleared) {
  // One instance serves the whole test, since later searches must meet what earlier ones stored.
  BmFs fs = fx_->fresh_fs();
  auto first = run(fs.search(storage_, "report"));
  ASSERT_TRUE(first);
  ASSERT_EQ((*first)->nodes().size(), 2u);
  EXPECT_EQ((*first)->nodes()[1].name, "report (2).pdf");
  EXPECT_EQ(fx_->take_calls().size(), 1u);

  // The entry stored at 0 ms is still served at an age of 4900 ms, and at exactly 5000 ms it is
  // fetched again.
  fx_->clocks().set(milliseconds(4900));
  ASSERT_TRUE(run(fs.search(storage_, "report")));
  EXPECT_TRUE(fx_->take_calls().empty());
  ASSERT_TRUE(run(fs.search(storage_, "other")));  // another text is another key
  EXPECT_EQ(fx_->take_calls().size(), 1u);

  fx_->clocks().set(milliseconds(5000));
  ASSERT_TRUE(run(fs.search(storage_, "report")));
  EXPECT_EQ(fx_->take_calls().size(), 1u);

  // The entry was renewed at this same clock time, so only the clearing can explain another
  // request.
  fs.clear_caches();
  ASSERT_TRUE(run(fs.search(storage_, "report")));
  EXPECT_EQ(fx_->take_calls().size(), 1u);
}

TEST_F(LocalDriveSearch, AFailedPageStoresNothing) {
  BmFs fs = fx_->fresh_fs();
  ASSERT_TRUE(run(fs.search(storage_, "report")));
  // The first result has expired by now, so this search has to ask the server. Its first page
  // succeeds and the second fails, which fails the search as a whole.
  fx_->clocks().set(milliseconds(5000));
  queue(hits(0, 2, "c1"));
  fx_->live().script({{"path", "/api/client/v1/search"},
                      {"method", "GET"},
                      {"status", 500},
                      {"body", {{"error", {{"code", "boom"}, {"message", "m"}}}}}});
  EXPECT_FALSE(run(fs.search(storage_, "report")));
  // Winding the clock back makes the entry stored at 0 ms one second old, and so valid again. A
  // first name of "hit.txt" would mean that the partial result had been stored.
  fx_->clocks().set(milliseconds(1000));
  auto cached = run(fs.search(storage_, "report"));
  ASSERT_TRUE(cached);
  EXPECT_EQ((*cached)->nodes()[0].name, "report.pdf");
}

}  // namespace
}  // namespace bm::drive
