// Content download against the devserver: ranges in both forms, 206 with its
// Content-Range, 304 on a matching entity tag, 416, versions, the one
// same-origin redirect (followed without the token) and the redirects that are
// refused.

#include <gtest/gtest.h>

#include "client/ops/content.h"
#include "client/ops/nodes.h"
#include "core/support/live_client.h"
#include "core/support/live_suite.h"

namespace bm::client {

using namespace bm::test;
namespace {

struct Fetched {
  ContentResponse head;
  std::string body;
};

// Joins the two stages of a download, the answer's header fields and then its stream, so that a
// failure in either comes back as the one error. An answer without a stream leaves the text empty.
Result<Fetched> fetch(ApiClient& client, const std::string& id, const DownloadOptions& options) {
  auto got = run(download(client, id, options));
  if (!got) return std::move(got).error();
  Fetched out;
  if (got->body) {
    auto all = run(got->body->read_all());
    if (!all) return std::move(all).error();
    out.body.assign(all->begin(), all->end());
  }
  // The stream has been read to its end by now; it is dropped before the move, so head carries
  // only the status and header fields. Tests that must see whether a body was present call
  // download() directly.
  got->body.reset();
  out.head = std::move(got).value();
  return out;
}

class Download : public LiveSuite {
 protected:
  static void SetUpTestSuite() {
    start({{"files",
            {{"big.bin", {{"size", 1000}}}, {"v.txt", {{"versions", {"first", "second"}}}}}}});
  }
  void SetUp() override {
    LiveSuite::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so this check keeps the lines
    // below from using a drive that did not start.
    if (HasFatalFailure()) return;
    // Redirects are switched off before each test because one test here switches them on;
    // otherwise the request counts would depend on the order of tests.
    drive_->settings({{"download_redirect", false}});
    big_ = drive_->node_id("big.bin");
  }
  std::string content_path(const std::string& id) {
    return "/api/client/v1/files/" + id + "/content";
  }

  std::string big_;
};

// Each case checks both ends: the Range header the server received and the way its answer was
// read. Range ends are inclusive, so 100-199 is 100 bytes, and an open range from 990 of 1000
// gives the last 10.
TEST_F(Download, RangesInBothFormsAnswer206WithContentRange) {
  struct Case {
    std::optional<DownloadOptions::Range> range;
    const char* header;  // expected Range, none when null
    uint16_t status;
    const char* content_range;
    size_t from, count;
  };
  const Case cases[] = {
      {std::nullopt, nullptr, 200, nullptr, 0, 1000},
      {DownloadOptions::Range{0, std::nullopt}, "bytes=0-", 206, "bytes 0-999/1000", 0, 1000},
      {DownloadOptions::Range{990, std::nullopt}, "bytes=990-", 206, "bytes 990-999/1000", 990, 10},
      {DownloadOptions::Range{100, 199}, "bytes=100-199", 206, "bytes 100-199/1000", 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header ? c.header : "whole");
    DownloadOptions options;
    options.range = c.range;
    auto got = fetch(drive_->client(), big_, options);
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->head.status, c.status);
    // Comparing with the seeded bytes at the same offset catches a part that has the right length
    // but comes from the wrong place.
    EXPECT_EQ(got->body, bm::test::seeded_content(c.from, c.count));
    // This is the length of the part sent, for example 10 for "bytes=990-", and not the 1000 of
    // the whole file.
    EXPECT_EQ(got->head.content_length, c.count);
    EXPECT_EQ(got->head.content_range,
              c.content_range ? std::optional<std::string>(c.content_range) : std::nullopt);
    EXPECT_TRUE(got->head.accepts_ranges);
    EXPECT_TRUE(got->head.etag.has_value());
    // The checksums of the whole version, also for a part of it.
    EXPECT_EQ(got->head.sha256.value_or("").size(), 64u);
    EXPECT_TRUE(got->head.crc32.has_value());
    // Taking the log inside the loop empties it, so each case finds exactly one request.
    auto log = drive_->take_requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].target, content_path(big_));
    EXPECT_EQ(log[0].header("Range"),
              c.header ? std::optional<std::string>(c.header) : std::nullopt);
  }
}

TEST_F(Download, AMatchingEntityTagGives304WithoutBody) {
  auto first = fetch(drive_->client(), big_, {});
  ASSERT_TRUE(first) << first.error().display();
  DownloadOptions options;
  // The tag comes from a real answer, so it matches the current version. A range is sent along
  // with it to show that the 304 comes in place of a 206.
  options.if_none_match = first->head.etag;
  options.range = DownloadOptions::Range{5, 9};
  // Calls download() and not fetch(), which would have removed the body that is checked below.
  auto again = run(download(drive_->client(), big_, options));
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(again->status, 304);
  EXPECT_FALSE(again->body.has_value());
  EXPECT_EQ(again->etag, first->head.etag);  // the header fields are still read
  auto log = drive_->take_requests();
  // The first entry is the plain fetch that supplied the tag, the second the conditional one.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].header("If-None-Match"), first->head.etag);
  EXPECT_EQ(log[1].header("Range"), "bytes=5-9");
}

TEST_F(Download, ARangeBeyondTheContentIsThe416Error) {
  DownloadOptions options;
  // The content ends at offset 999, so 1000 is the first offset with nothing to send.
  options.range = DownloadOptions::Range{1000, std::nullopt};
  auto got = run(download(drive_->client(), big_, options));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), CoreError::Kind::Api);
  EXPECT_EQ(got.error().http_status(), 416);
}

TEST_F(Download, AnOlderVersionIsAskedForByItsId) {
  const std::string v = drive_->node_id("v.txt");
  std::vector<std::string> segments{"nodes", v, "versions"};
  auto listed = run(drive_->client().request_json(Method::Get, segments, {}, std::nullopt));
  ASSERT_TRUE(listed);
  // The list runs from newest to oldest: its last item is the version that holds "first".
  std::string oldest = listed.value()["items"].back()["version_id"];
  DownloadOptions options;
  options.version_id = oldest;
  auto got = fetch(drive_->client(), v, options);
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->body, "first");
  auto log = drive_->take_requests();
  // The listing call is in the log too, so the download is looked up from the end.
  EXPECT_EQ(log.back().target, content_path(v) + "?version_id=" + oldest);
}

TEST_F(Download, OneSameOriginRedirectIsFollowedWithoutTheToken) {
  drive_->settings({{"download_redirect", true}});
  DownloadOptions options;
  options.range = DownloadOptions::Range{10, 19};
  // A tag that does not match keeps the server from answering 304, while still showing that the
  // header is carried over to the second request.
  options.if_none_match = "\"other\"";
  auto got = fetch(drive_->client(), big_, options);
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->head.status, 206);
  EXPECT_EQ(got->body, bm::test::seeded_content(10, 10));
  auto log = drive_->take_requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0].header("Authorization").has_value());
  // The bare name "blobs/…" is taken under the API root, not under the node.
  EXPECT_EQ(log[1].target.rfind("/api/client/v1/blobs/", 0), 0u) << log[1].target;
  // The token and the device header stay behind on the redirect, while the range and the condition
  // go along; without them the second answer would be the whole file.
  EXPECT_FALSE(log[1].header("Authorization").has_value());
  EXPECT_FALSE(log[1].header("x-bm-device").has_value());
  EXPECT_EQ(log[1].header("Range"), "bytes=10-19");
  EXPECT_EQ(log[1].header("If-None-Match"), "\"other\"");
}

TEST_F(Download, AnAbsoluteLocationOnTheSameOriginIsFollowed) {
  const std::string where = drive_->server().http_url() + "/elsewhere/raw?x=1";
  // Two scripted answers make the chain: the content path redirects, and the target answers with
  // text. The second is matched by path alone, without the "?x=1" that the client must still send.
  drive_->script(
      {{"path", content_path(big_)}, {"status", 302}, {"headers", {{"Location", where}}}});
  drive_->script({{"path", "/elsewhere/raw"}, {"status", 200}, {"body", "raw bytes"}});
  auto got = fetch(drive_->client(), big_, {});
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->body, "raw bytes");
  // The scripted target sends no Accept-Ranges, so this also shows that the value is read from the
  // final answer.
  EXPECT_FALSE(got->head.accepts_ranges);
  auto log = drive_->take_requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].target, "/elsewhere/raw?x=1");
}

// The three "another" rows each change one part of the origin: host, port or scheme. Hosts are
// compared as written, so localhost is refused although the server listens on 127.0.0.1. A
// Location with a character outside ASCII is reported like a missing one.
TEST_F(Download, RedirectsThatCannotBeFollowedAreContractErrors) {
  const int port = drive_->server().http_port();
  struct Case {
    const char* name;
    nlohmann::json headers;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"no Location", nlohmann::json::array(), "переадресация без Location"},
      {"Location not plain text", {{"Location", "blobs/\u00e9"}}, "переадресация без Location"},
      {"another host",
       {{"Location", "http://localhost:" + std::to_string(port) + "/api/client/v1/x"}},
       "сервер переадресовал скачивание на другой адрес (localhost), переход запрещён"},
      {"another port",
       {{"Location", "http://127.0.0.1:" + std::to_string(port + 1) + "/api/client/v1/x"}},
       "сервер переадресовал скачивание на другой адрес (127.0.0.1), переход запрещён"},
      {"another scheme",
       {{"Location", "https://127.0.0.1:" + std::to_string(port) + "/api/client/v1/x"}},
       "сервер переадресовал скачивание на другой адрес (127.0.0.1), переход запрещён"},
      {"unreadable", {{"Location", "http://[::1"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drive_->script({{"path", content_path(big_)}, {"status", 307}, {"headers", c.headers}});
    auto got = run(download(drive_->client(), big_, {}));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), CoreError::Kind::Contract);
    // An empty text marks the row whose message ends in the URL parser's own words; only the fixed
    // start is compared there.
    if (c.text.empty()) {
      EXPECT_EQ(got.error().text().rfind("переадресация: ", 0), 0u) << got.error().text();
    } else {
      EXPECT_EQ(got.error().text(), c.text);
    }
    EXPECT_EQ(drive_->take_requests().size(), 1u);  // nothing followed
  }
}

TEST_F(Download, ASecondRedirectIsNotFollowed) {
  // "hop" resolves to /api/client/v1/hop, which redirects once more. "hop2" must not be requested,
  // hence two log entries and not three.
  drive_->script(
      {{"path", content_path(big_)}, {"status", 303}, {"headers", {{"Location", "hop"}}}});
  drive_->script(
      {{"path", "/api/client/v1/hop"}, {"status", 302}, {"headers", {{"Location", "hop2"}}}});
  auto got = run(download(drive_->client(), big_, {}));
  ASSERT_FALSE(got);
  // The second 302 is treated as a final answer with an unexpected status. Its body is empty, so
  // nothing follows the colon.
  EXPECT_EQ(got.error().text(), "HTTP 302, тело не по контракту: ");
  EXPECT_EQ(drive_->take_requests().size(), 2u);
}

// The comparison is case-sensitive: "Bytes" counts as no support, the same as a missing header.
TEST_F(Download, AcceptRangesIsTrueOnlyForExactlyBytes) {
  struct Case {
    std::optional<std::string> header;
    bool accepts;
  };
  for (const Case& c : {Case{"bytes", true}, Case{"Bytes", false}, Case{"none", false},
                        Case{std::nullopt, false}}) {
    // An array of name and value pairs can also be empty, which is how the last case sends no
    // header at all.
    nlohmann::json headers = nlohmann::json::array();
    if (c.header) headers.push_back({"Accept-Ranges", *c.header});
    drive_->script(
        {{"path", content_path(big_)}, {"status", 200}, {"headers", headers}, {"body", "x"}});
    auto got = fetch(drive_->client(), big_, {});
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->head.accepts_ranges, c.accepts) << c.header.value_or("(none)");
  }
}

}  // namespace
}  // namespace bm::client
