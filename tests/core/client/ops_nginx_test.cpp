// The download call against nginx serving the same bytes as the devserver:
// whole, both Range forms, 206 with Content-Range, 416 beyond the end, and
// 304 on the ETag that nginx itself handed out. The two servers must give the
// same bodies, statuses and Content-Range texts.

#include <gtest/gtest.h>

#include "client/ops/content.h"
#include "core/support/child_process.h"
#include "core/support/client_fixture.h"
#include "core/support/files.h"
#include "core/support/live_client.h"
#include "core/support/run.h"
#include "core/support/static_nginx.h"
#include "core/support/temp_dir.h"

namespace bm::client {

using namespace bm::test;
namespace {

struct Seen {
  bool ok = false;
  uint16_t status = 0;
  std::string body;
  std::optional<std::string> content_range;
  std::optional<std::string> etag;
  bool accepts_ranges = false;
  uint16_t error_status = 0;  // the failing status, from the error text
};

Seen look(ApiClient& client, const std::string& id, const DownloadOptions& options) {
  Seen seen;
  auto got = run(download(client, id, options));
  if (!got) {
    const std::string& text = got.error().text();
    seen.error_status = got.error().http_status();
    if (seen.error_status == 0 && text.rfind("HTTP ", 0) == 0) {
      seen.error_status = static_cast<uint16_t>(std::stoi(text.substr(5, 3)));
    }
    return seen;
  }
  seen.ok = true;
  seen.status = got->status;
  seen.content_range = got->content_range;
  seen.etag = got->etag;
  seen.accepts_ranges = got->accepts_ranges;
  if (got->body) {
    auto all = run(got->body->read_all());
    if (all) seen.body.assign(all->begin(), all->end());
  }
  return seen;
}

TEST(DownloadAgainstNginx, RangesStatusesAndTagsAgreeWithTheDevserver) {
  if (::access("/usr/sbin/nginx", X_OK) != 0) GTEST_SKIP() << "nginx is not installed";
  const size_t size = 1000;
  nlohmann::json scenario = {{"files", {{"same.bin", {{"size", size}}}}}};
  LiveClient drive(scenario);
  ASSERT_TRUE(drive.ok()) << drive.error();
  const std::string id = drive.node_id("same.bin");

  bm::test::TempDir dir;
  std::string file = dir.file("www/api/client/v1/files/" + id + "/content");
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  bm::test::write_file(file, bm::test::seeded_content(size));
  StaticNginx nginx(dir.path().string());
  ASSERT_TRUE(nginx.ok());

  // A client of nginx with a token record of its own; nginx ignores it.
  transport::TransportConfig config;
  config.proxy = transport::ProxyMode::none();
  auto made = ApiClient::create(nginx.url(), api::Platform::Aurora,
                                std::make_shared<MemorySecretStore>(), kSecretKey, config);
  ASSERT_TRUE(made) << made.error().display();
  auto static_client = std::move(made).value();
  run(static_client->load_tokens(record(Timestamp::now(), 3600)));

  struct Case {
    const char* name;
    std::optional<DownloadOptions::Range> range;
    uint16_t status;  // 0 when the answer is a failing status
    uint16_t error_status;
    const char* content_range;
    size_t from, count;
  };
  const Case cases[] = {
      {"whole", std::nullopt, 200, 0, nullptr, 0, size},
      {"open form from 0", DownloadOptions::Range{0, std::nullopt}, 206, 0, "bytes 0-999/1000", 0,
       size},
      {"open form near the end", DownloadOptions::Range{995, std::nullopt}, 206, 0,
       "bytes 995-999/1000", 995, 5},
      {"closed form", DownloadOptions::Range{100, 199}, 206, 0, "bytes 100-199/1000", 100, 100},
      {"last past the end", DownloadOptions::Range{900, 5000}, 206, 0, "bytes 900-999/1000", 900,
       100},
      {"first past the end", DownloadOptions::Range{1000, std::nullopt}, 0, 416, nullptr, 0, 0},
  };
  const std::string whole = bm::test::seeded_content(size);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadOptions options;
    options.range = c.range;
    Seen ours = look(drive.client(), id, options);
    Seen theirs = look(*static_client, id, options);
    for (const Seen* s : {&ours, &theirs}) {
      SCOPED_TRACE(s == &ours ? "devserver" : "nginx");
      EXPECT_EQ(s->ok, c.status != 0);
      EXPECT_EQ(s->status, c.status);
      EXPECT_EQ(s->error_status, c.error_status);
      if (c.status == 0) continue;
      EXPECT_EQ(s->body, whole.substr(c.from, c.count));
      EXPECT_EQ(s->content_range,
                c.content_range ? std::optional<std::string>(c.content_range) : std::nullopt);
      // nginx names Accept-Ranges only on a whole answer, the devserver on 206 too.
      if (c.status == 200 || s == &ours) {
        EXPECT_TRUE(s->accepts_ranges);
      }
      EXPECT_TRUE(s->etag.has_value());
    }
  }

  // Each server's own ETag makes its next answer a 304 without a body.
  for (ApiClient* client : {&drive.client(), static_client.get()}) {
    Seen first = look(*client, id, {});
    ASSERT_TRUE(first.ok && first.etag);
    DownloadOptions conditional;
    conditional.if_none_match = first.etag;
    Seen again = look(*client, id, conditional);
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.body.empty());
    EXPECT_EQ(again.etag, first.etag);
    DownloadOptions other;
    other.if_none_match = "\"not-it\"";
    EXPECT_EQ(look(*client, id, other).status, 200);
  }
}

}  // namespace
}  // namespace bm::client
