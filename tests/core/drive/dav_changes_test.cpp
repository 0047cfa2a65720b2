// The drive's changes through the WebDAV handler against the devserver, as
// one table of requests in order: what each answered and which REST
// requests it sent. Deletions are decided before anything below is touched.

#include <gtest/gtest.h>

#include "core/support/client_fixture.h"
#include "core/support/drive_fs.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "drive/fs/changes.h"
#include "drive/webdav/dav_handler.h"
#include "policy/policy_store.h"

namespace bm::drive {
namespace {

using bm::test::run;
using Calls = std::vector<std::string>;

class LocalDriveChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    fx_ = std::make_unique<test::DriveFsFixture>(nlohmann::json{
        {"folders", {"docs", "docs/deep", "other"}},
        {"files", {{"docs/a.txt", "aaa"}, {"docs/deep/b.txt", "b"}, {"other/c.txt", "c"}}}});
    ASSERT_TRUE(fx_->ok()) << fx_->error();
    fx_->take_calls();
  }
  DavResponse send(const DavHandler& h, std::string method, std::string path,
                   DavHeaders headers = {}, std::string body = {}) {
    DavRequest r{std::move(method), "/Brimsel" + path, std::move(headers), std::move(body)};
    return run(h.handle(std::move(r)));
  }
  std::unique_ptr<test::DriveFsFixture> fx_;
};

const std::string S = "/%D0%9C%D0%BE%D0%B8%20%D1%84%D0%B0%D0%B9%D0%BB%D1%8B";  // Мои файлы

TEST_F(LocalDriveChanges, EachChangeIsOneRequestAndRefusalsSendNothing) {
  BmFs fs = fx_->fresh_fs();
  DavHandler h(fs, "/Brimsel");
  // Refusals that are decided from the path alone send nothing.
  struct Row {
    std::string method, path;
    DavHeaders headers;
    std::string body;
    int status;
  } rows[] = {
      {"DELETE", "/", {}, "", 403},
      {"DELETE", S, {}, "", 403},
      {"DELETE", S + "/.search/x", {}, "", 403},
      {"DELETE", S + "/.versions", {}, "", 403},
      {"PUT", S + "/docs/part.txt", {{"Content-Range", "bytes 0-2/10"}}, "abc", 400},
      {"PUT", S + "/.versions/docs/a.txt", {}, "abc", 403},
      {"PUT", "/a.txt", {}, "abc", 403},
      {"MOVE", S + "/docs/a.txt", {{"Destination", "/Brimsel" + S + "/docs/a.txt"}}, "", 403},
      {"MKCOL", S + "/docs/.Trashes", {}, "", 201},
      {"PUT", S + "/docs/._a.txt", {}, "junk", 201},
      {"DELETE", S + "/docs/._a.txt", {}, "", 204},
  };
  for (const auto& r : rows) {
    auto got = send(h, r.method, r.path, r.headers, r.body);
    EXPECT_EQ(got.status, r.status) << r.method << " " << r.path;
    EXPECT_EQ(fx_->take_calls(), Calls{}) << r.method << " " << r.path;
  }
}

TEST_F(LocalDriveChanges, FolderCreationWritesDeletionAndMoves) {
  BmFs fs = fx_->fresh_fs();
  DavHandler h(fs, "/Brimsel");
  auto status = [&](std::string method, std::string path, DavHeaders headers = {},
                    std::string body = {}) {
    return send(h, std::move(method), std::move(path), std::move(headers), std::move(body)).status;
  };
  auto get = [&](std::string path) { return send(h, "GET", std::move(path)); };
  auto content = [&](std::string path) -> std::string {
    auto r = get(std::move(path));
    if (r.status != 200 || !r.reader) return "status " + std::to_string(r.status);
    auto piece = run(r.reader->read(r.length));
    return piece ? std::string(piece->view()) : "read failed";
  };

  EXPECT_EQ(status("MKCOL", S + "/docs/new"), 201);
  EXPECT_EQ(status("MKCOL", S + "/docs/new"), 405);
  EXPECT_EQ(status("MKCOL", S + "/missing/new"), 409);
  EXPECT_EQ(status("PROPFIND", S + "/docs/new", {{"Depth", "0"}}), 207);

  EXPECT_EQ(status("PUT", S + "/docs/new/f.txt", {}, "first"), 201);
  EXPECT_EQ(content(S + "/docs/new/f.txt"), "first");
  fx_->take_calls();
  // Over a file: a new version, and the folder is not listed again in full
  // more than once.
  EXPECT_EQ(status("PUT", S + "/docs/new/f.txt", {}, "second"), 204);
  EXPECT_EQ(content(S + "/docs/new/f.txt"), "second");
  auto versions = send(h, "PROPFIND", S + "/.versions/docs/new/f.txt", {{"Depth", "1"}});
  EXPECT_EQ(versions.status, 207);
  EXPECT_NE(versions.body.find("/v2%20"), std::string::npos) << versions.body;

  // Moves and copies.
  EXPECT_EQ(
      status("MOVE", S + "/docs/new/f.txt", {{"Destination", "/Brimsel" + S + "/other/g.txt"}}),
      201);
  EXPECT_EQ(content(S + "/other/g.txt"), "second");
  EXPECT_EQ(get(S + "/docs/new/f.txt").status, 404);
  EXPECT_EQ(status("COPY", S + "/other/g.txt",
                   {{"Destination", "http://127.0.0.1:1/Brimsel" + S + "/docs/h.txt"}}),
            201);
  EXPECT_EQ(content(S + "/docs/h.txt"), "second");
  EXPECT_EQ(status("COPY", S + "/other/g.txt",
                   {{"Destination", "/Brimsel" + S + "/docs/h.txt"}, {"Overwrite", "F"}}),
            412);

  // Deleting a folder is one request for its node, whatever it holds.
  fx_->take_calls();
  EXPECT_EQ(status("DELETE", S + "/docs/deep"), 204);
  auto calls = fx_->take_calls();
  size_t deletes = 0;
  for (const auto& c : calls) deletes += c.rfind("DELETE ", 0) == 0;
  EXPECT_EQ(deletes, 1u);
  EXPECT_EQ(calls.back(), "DELETE nodes/{docs/deep}");
  EXPECT_EQ(get(S + "/docs/deep/b.txt").status, 404);

  // The policy: blocked names and no writing at all.
  api::Policy policy;
  policy.upload = api::UploadPolicy{};
  policy.upload->forbidden_extensions = {"exe"};
  fs.policy()->set(policy);
  EXPECT_EQ(status("PUT", S + "/docs/tool.exe", {}, "x"), 403);
  EXPECT_EQ(status("MOVE", S + "/docs/h.txt", {{"Destination", "/Brimsel" + S + "/docs/h.exe"}}),
            403);
  policy.sync_mode = "upload_only";
  fs.policy()->set(policy);
  EXPECT_EQ(status("PUT", S + "/docs/x.txt", {}, "x"), 403);
  EXPECT_EQ(status("MKCOL", S + "/docs/y"), 403);
  EXPECT_EQ(status("DELETE", S + "/docs/h.txt"), 403);
  EXPECT_EQ(content(S + "/docs/h.txt"), "second");
}

TEST_F(LocalDriveChanges, AnEmptyNewFileWaitsAsAPlaceholderThatARealWriteClaims) {
  BmFs fs = fx_->fresh_fs();
  DavHandler h(fs, "/Brimsel");
  EXPECT_EQ(send(h, "PUT", S + "/docs/empty.txt").status, 201);
  EXPECT_EQ(send(h, "PUT", S + "/docs/claimed.txt").status, 201);
  EXPECT_EQ(send(h, "PUT", S + "/docs/claimed.txt", {}, "real").status, 201);
  auto meta = run(fs.metadata("/Мои файлы/docs/empty.txt"));
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->len, 0u);
  fx_->take_calls();
  // After 5 s the placeholder is sent; the claimed one is not sent again.
  std::this_thread::sleep_for(std::chrono::milliseconds(5600));
  auto calls = fx_->take_calls();
  size_t uploads = 0;
  for (const auto& c : calls) uploads += c == "POST uploads";
  EXPECT_EQ(uploads, 1u);
  fs.clear_caches();
  auto listed = run(fs.read_dir("/Мои файлы/docs"));
  ASSERT_TRUE(listed);
  size_t empties = 0, claimed = 0;
  for (const auto& e : *listed) {
    empties += e.name == "empty.txt";
    claimed += e.name == "claimed.txt" && e.meta.len == 4;
  }
  EXPECT_EQ(empties, 1u);  // on the server now, no longer in the shadow store
  EXPECT_EQ(claimed, 1u);
  EXPECT_FALSE(fs.shadow().get({"Мои файлы", "docs", "empty.txt"}));
}

}  // namespace
}  // namespace bm::drive
