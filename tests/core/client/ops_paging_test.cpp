// Listings that follow cursors: a large folder comes back whole and in order,
// the cursor goes back exactly as given, a faulty server that repeats a
// cursor or never ends the chain is stopped, and a place listing stops at its
// maximum.

#include <gtest/gtest.h>

#include "client/ops/cursor_chain.h"
#include "client/ops/nodes.h"
#include "core/support/live_client.h"
#include "core/support/live_suite.h"

namespace bm::client {

using namespace bm::test;
namespace {

nlohmann::json node_json(const std::string& id) {
  return {{"id", id},
          {"type", "file"},
          {"name", id + ".txt"},
          {"etag", "\"e\""},
          {"can", nlohmann::json::object()}};
}

nlohmann::json page_json(std::vector<std::string> ids, nlohmann::json next) {
  nlohmann::json items = nlohmann::json::array();
  for (const auto& id : ids) items.push_back(node_json(id));
  return {{"items", items}, {"next_cursor", next}};
}

class Paging : public LiveSuite {
 protected:
  static void SetUpTestSuite() {
    start({{"folders", {"empty"}}, {"children", {{"path", "big"}, {"count", 1250}}}});
  }
  std::string children_path(const std::string& id) {
    return "/api/client/v1/nodes/" + id + "/children";
  }
  void queue_page(const std::string& path, nlohmann::json body, int status = 200) {
    drive_->script({{"path", path}, {"method", "GET"}, {"status", status}, {"body", body}});
  }
};

TEST_F(Paging, AFolderOf1250ChildrenComesBackWholeAcrossPages) {
  const std::string big = drive_->node_id("big");
  auto listed = run(list_children(drive_->client(), big));
  ASSERT_TRUE(listed) << listed.error().display();
  ASSERT_EQ(listed->size(), 1250u);
  for (size_t i = 0; i < listed->size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "item-%04zu.txt", i + 1);
    ASSERT_EQ((*listed)[i].name, name) << i;
  }
  // Three pages of the server's 500: the first without a cursor, each later
  // one with the cursor the page before handed out.
  auto log = drive_->take_requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].target, children_path(big) + "?");
  for (size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(log[i].target.rfind(children_path(big) + "?cursor=", 0), 0u) << log[i].target;
  }
  EXPECT_NE(log[1].target, log[2].target);
}

TEST_F(Paging, TheCursorGoesBackExactlyAsGivenFormEncoded) {
  const std::string path = children_path("f1");
  queue_page(path, page_json({"a"}, "c 1&x=/é"));
  queue_page(path, page_json({"b"}, ""));  // an empty cursor ends the listing
  auto listed = run(list_children(drive_->client(), "f1"));
  ASSERT_TRUE(listed) << listed.error().display();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[1].id, "b");
  auto log = drive_->take_requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].target, path + "?cursor=c+1%26x%3D%2F%C3%A9");
}

TEST_F(Paging, ARepeatedCursorStopsWithAContractError) {
  const std::string path = children_path("loop");
  queue_page(path, page_json({"a"}, "k1"));
  queue_page(path, page_json({"b"}, "k2"));
  queue_page(path, page_json({"c"}, "k1"));
  queue_page(path, page_json({"d"}, "k2"));  // never asked for
  auto listed = run(list_children(drive_->client(), "loop"));
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind(), CoreError::Kind::Contract);
  EXPECT_EQ(listed.error().text(), "сервер повторил курсор листинга: k1");
  EXPECT_EQ(drive_->take_requests().size(), 3u);
}

TEST_F(Paging, AFailingLaterPageFailsTheWholeListing) {
  const std::string path = children_path("half");
  queue_page(path, page_json({"a"}, "k1"));
  queue_page(path, {{"error", {{"code", "busy"}, {"message", "занято"}}}}, 503);
  auto listed = run(list_children(drive_->client(), "half"));
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind(), CoreError::Kind::Api);
  EXPECT_EQ(listed.error().http_status(), 503);
}

TEST_F(Paging, APlaceListingStopsAtItsMaximum) {
  struct Case {
    size_t max;
    size_t items;     // expected
    size_t requests;  // expected
  };
  // The devserver's favourites hold nothing here, so pages are scripted:
  // two pages of 3 items, the second the last.
  const std::string path = "/api/client/v1/places/recent";
  for (const Case& c :
       {Case{0, 0, 1}, Case{2, 2, 1}, Case{3, 3, 1}, Case{5, 5, 2}, Case{9, 6, 2}}) {
    SCOPED_TRACE(c.max);
    queue_page(path, page_json({"1", "2", "3"}, "next"));
    queue_page(path, page_json({"4", "5", "6"}, nullptr));
    auto listed = run(list_place(drive_->client(), "/api/client/v1/places/recent", c.max));
    ASSERT_TRUE(listed) << listed.error().display();
    EXPECT_EQ(listed->size(), c.items);
    auto log = drive_->take_requests();
    ASSERT_EQ(log.size(), c.requests);
    EXPECT_EQ(log[0].target, path + "?limit=500");
    if (c.requests == 2) {
      EXPECT_EQ(log[1].target, path + "?cursor=next&limit=500");
    }
    drive_->control("DELETE", "/script");
  }
}

TEST_F(Paging, PlacePathsOutsideTheApiFailBeforeAnyRequest) {
  struct Case {
    const char* path;
    const char* text;
  };
  const Case cases[] = {
      {"/api/client/v1/", "путь места не разобран: /api/client/v1/"},
      {"/api/client/v1/places/../me", "путь места не разобран: /api/client/v1/places/../me"},
      {"/api/client/v1", "путь места вне клиентского API: /api/client/v1"},
      {"https://evil.example/api/client/v1/places",
       "путь места вне клиентского API: https://evil.example/api/client/v1/places"},
  };
  for (const Case& c : cases) {
    auto listed = run(list_place(drive_->client(), c.path, 10));
    ASSERT_FALSE(listed) << c.path;
    EXPECT_EQ(listed.error().kind(), CoreError::Kind::Contract);
    EXPECT_EQ(listed.error().text(), c.text);
  }
  EXPECT_TRUE(drive_->take_requests().empty());
}

TEST_F(Paging, AnIdentifierIsOnePathSegmentAndDotsAreRefused) {
  auto found = run(node(drive_->client(), "a/b%2F"));
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().http_status(), 404);
  auto log = drive_->take_requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].target, "/api/client/v1/nodes/a%2Fb%252F");

  for (const char* dots : {".", ".."}) {
    auto refused = run(list_children(drive_->client(), dots));
    EXPECT_FALSE(refused) << dots;
  }
  EXPECT_TRUE(drive_->take_requests().empty());
}

TEST(CursorChain, EndsOnAnAbsentOrEmptyCursorAndStopsPastItsBound) {
  CursorChain ends;
  EXPECT_EQ(ends.advance(std::nullopt).value(), std::nullopt);
  CursorChain empty;
  EXPECT_EQ(empty.advance(std::string()).value(), std::nullopt);

  CursorChain bounded(3);
  EXPECT_EQ(bounded.advance("a").value(), "a");
  EXPECT_EQ(bounded.advance("b").value(), "b");
  auto third = bounded.advance("c");  // a fourth page would pass the bound
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error().text(), "листинг длиннее 3 страниц");
  // The last page of a bounded chain still ends it normally.
  CursorChain last(3);
  (void)last.advance("a");
  (void)last.advance("b");
  EXPECT_EQ(last.advance(std::nullopt).value(), std::nullopt);
}

}  // namespace
}  // namespace bm::client

namespace bm::client {

using namespace bm::test;
namespace {

// A server that hands out a new cursor on every page for ever: the listing
// stops at the bound instead of requesting without end.
TEST(PagingBound, AnEndlessChainOfNewCursorsStopsAtTheBound) {
  Fixture f;
  f.sign_in(3600);
  for (size_t i = 0; i <= kMaxListingPages; ++i) {
    f.transport->api.push_back(ok(R"({"items":[],"next_cursor":"c)" + std::to_string(i) + "\"}"));
  }
  auto listed = run(list_children(*f.client, "endless"));
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind(), CoreError::Kind::Contract);
  EXPECT_EQ(listed.error().text(),
            "листинг длиннее " + std::to_string(kMaxListingPages) + " страниц");
  EXPECT_EQ(f.transport->api_requests().size(), kMaxListingPages);
}

}  // namespace
}  // namespace bm::client
