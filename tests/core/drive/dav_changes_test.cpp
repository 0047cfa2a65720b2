// The drive's changes through the WebDAV handler against the devserver, as
// one table of requests in order: what each answered and which REST
// requests it sent. Deletions are decided before anything below is touched.

#include <gtest/gtest.h>

#include "cache/content_cache.h"
#include "client/ops/nodes.h"
#include "core/cache/content_samples.h"
#include "core/support/client_fixture.h"
#include "core/support/drive_fs.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "drive/fs/changes.h"
#include "drive/webdav/dav_handler.h"
#include "drive/webdav/webdav_server.h"
#include "policy/policy_store.h"

namespace bm::drive {
namespace {

using bm::test::run;
using Calls = std::vector<std::string>;

// Gives each test its own server tree and a sender of WebDAV requests. Tests differ in the BmFs
// options they pick, so they build the file system and the handler themselves.
class LocalDriveChanges : public ::testing::Test {
 protected:
  void SetUp() override {
    // Assertions below lean on this tree: the count of seven responses needs docs to start with
    // just a.txt and deep, and the deletion test needs a file inside docs/deep.
    fx_ = std::make_unique<test::DriveFsFixture>(nlohmann::json{
        {"folders", {"docs", "docs/deep", "other"}},
        {"files", {{"docs/a.txt", "aaa"}, {"docs/deep/b.txt", "b"}, {"other/c.txt", "c"}}}});
    ASSERT_TRUE(fx_->ok()) << fx_->error();
    // Empties the request log, so a test counts its own requests and not those of the setup.
    fx_->take_calls();
  }
  // Adds the /Brimsel prefix to the path but leaves the headers alone, so a Destination has to be
  // written with its prefix.
  DavResponse send(const DavHandler& h, std::string method, std::string path,
                   DavHeaders headers = {}, std::string body = {}) {
    DavRequest r{std::move(method), "/Brimsel" + path, std::move(headers), std::move(body)};
    return run(h.handle(std::move(r)));
  }
  std::unique_ptr<test::DriveFsFixture> fx_;
};

// Request paths are percent-encoded; metadata(), read_dir() and the shadow store take the plain
// name instead.
const std::string S = "/%D0%9C%D0%BE%D0%B8%20%D1%84%D0%B0%D0%B9%D0%BB%D1%8B";  // Мои файлы

TEST_F(LocalDriveChanges, EachChangeIsOneRequestAndRefusalsSendNothing) {
  BmFs fs = fx_->fresh_fs();
  DavHandler h(fs, "/Brimsel");
  // Refusals that are decided from the path alone send nothing.
  struct Row {
    // The rows share one file system and run in order: the DELETE of ._a.txt finds what the PUT
    // before it left. The last three rows are no refusals. They succeed with 201, 201 and 204,
    // still without a request to the server.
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
    // take_calls() also empties the log, so a request is reported at the row that caused it.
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
  // Returns the body, or a short text that tells what failed, so a mismatch in EXPECT_EQ shows the
  // status instead of an empty string.
  auto content = [&](std::string path) -> std::string {
    auto r = get(std::move(path));
    if (r.status != 200 || !r.reader) return "status " + std::to_string(r.status);
    // Asks for the whole length in one read, which suits bodies of a few bytes.
    auto piece = run(r.reader->read(r.length));
    return piece ? std::string(piece->view()) : "read failed";
  };

  EXPECT_EQ(status("MKCOL", S + "/docs/new"), 201);
  // The name is taken now: 405, where a missing parent in the next request gives 409.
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
  // Version entries have names starting with "v2 ", the space encoded as %20. Finding one shows
  // that the second PUT added a version to the same file instead of making another file.
  EXPECT_NE(versions.body.find("/v2%20"), std::string::npos) << versions.body;

  // Moves and copies.
  EXPECT_EQ(
      status("MOVE", S + "/docs/new/f.txt", {{"Destination", "/Brimsel" + S + "/other/g.txt"}}),
      201);
  EXPECT_EQ(content(S + "/other/g.txt"), "second");
  // Together with the read of g.txt above this tells a move from a copy.
  EXPECT_EQ(get(S + "/docs/new/f.txt").status, 404);
  // Destination may also be a full URL; its path decides where the copy goes.
  EXPECT_EQ(status("COPY", S + "/other/g.txt",
                   {{"Destination", "http://127.0.0.1:1/Brimsel" + S + "/docs/h.txt"}}),
            201);
  EXPECT_EQ(content(S + "/docs/h.txt"), "second");
  // h.txt exists from the copy before, and Overwrite F forbids replacing it, hence 412.
  EXPECT_EQ(status("COPY", S + "/other/g.txt",
                   {{"Destination", "/Brimsel" + S + "/docs/h.txt"}, {"Overwrite", "F"}}),
            412);

  // Deleting a folder is one request for its node, whatever it holds.
  fx_->take_calls();
  EXPECT_EQ(status("DELETE", S + "/docs/deep"), 204);
  auto calls = fx_->take_calls();
  size_t deletes = 0;
  // The comparison yields 0 or 1, so the sum is the number of calls that begin with "DELETE ".
  for (const auto& c : calls) deletes += c.rfind("DELETE ", 0) == 0;
  EXPECT_EQ(deletes, 1u);
  // The log shows the node's path in braces in place of its id. Lookups may come before the
  // deletion, so it is looked for at the end of the log.
  EXPECT_EQ(calls.back(), "DELETE nodes/{docs/deep}");
  // No request named b.txt; it is gone because its folder is.
  EXPECT_EQ(get(S + "/docs/deep/b.txt").status, 404);

  // The policy: blocked names and no writing at all.
  api::Policy policy;
  policy.upload = api::UploadPolicy{};
  // The extension is given without its dot and still blocks tool.exe.
  policy.upload->forbidden_extensions = {"exe"};
  // Set on the running file system: the same handler obeys the new policy from the next request
  // on.
  fs.policy()->set(policy);
  EXPECT_EQ(status("PUT", S + "/docs/tool.exe", {}, "x"), 403);
  // The check covers the new name of a move too, so a blocked extension cannot be reached by
  // uploading h.txt and renaming it.
  EXPECT_EQ(status("MOVE", S + "/docs/h.txt", {{"Destination", "/Brimsel" + S + "/docs/h.exe"}}),
            403);
  policy.sync_mode = "upload_only";
  fs.policy()->set(policy);
  // txt is not a forbidden extension, so this refusal comes from the mode alone.
  EXPECT_EQ(status("PUT", S + "/docs/x.txt", {}, "x"), 403);
  EXPECT_EQ(status("MKCOL", S + "/docs/y"), 403);
  EXPECT_EQ(status("DELETE", S + "/docs/h.txt"), 403);
  // Reading still works in this mode, and the content shows that the refused DELETE left the file
  // alone.
  EXPECT_EQ(content(S + "/docs/h.txt"), "second");
}

TEST_F(LocalDriveChanges, AnEmptyNewFileWaitsAsAPlaceholderThatARealWriteClaims) {
  test::DriveFsFixture::FsOptions options;
  // The three PUTs and the first look at the log have to fit into this time, or the empty file
  // would already be among the uploads.
  options.empty_file_wait = std::chrono::milliseconds(1500);
  BmFs fs = fx_->fresh_fs(options);
  DavHandler h(fs, "/Brimsel");
  // Keeps the POST requests whose target ends in /uploads and returns their parsed bodies, which
  // hold the name, the size and the conflict rule.
  auto uploads = [](const std::vector<bm::test::Logged>& log) {
    std::vector<nlohmann::json> out;
    for (const auto& r : log) {
      if (r.method == "POST" && r.target.ends_with("/uploads")) {
        out.push_back(nlohmann::json::parse(r.body));
      }
    }
    return out;
  };
  EXPECT_EQ(send(h, "PUT", S + "/docs/empty.txt").status, 201);
  EXPECT_EQ(send(h, "PUT", S + "/docs/claimed.txt").status, 201);
  // Answered 201 rather than 204: a placeholder does not yet count as an existing file that gets
  // replaced.
  EXPECT_EQ(send(h, "PUT", S + "/docs/claimed.txt", {}, "real").status, 201);
  // Within the quiet time only the real write reached the server, and the
  // empty file reads as empty.
  auto before = uploads(fx_->take_requests());
  // An assertion and not an expectation, because the next lines index the first element.
  ASSERT_EQ(before.size(), 1u);
  EXPECT_EQ(before[0]["name"], "claimed.txt");
  // The write that claims a placeholder asks for a new version if the name exists; the
  // placeholder's own upload further down carries no such field.
  EXPECT_EQ(before[0]["on_conflict"], "new_version");
  auto meta = run(fs.metadata("/Мои файлы/docs/empty.txt"));
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->len, 0u);

  // After it the placeholder is sent once, as a plain new file; the claimed
  // one is not sent again.
  std::vector<nlohmann::json> later;
  // Waits up to 50 times 100 ms, that is 5 s, and stops at the first upload seen. take_requests()
  // empties the log, so each round looks at new requests.
  for (int i = 0; i < 50 && later.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    later = uploads(fx_->take_requests());
  }
  // A little longer, so that a second upload of either file would show up in the count below.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (auto& u : uploads(fx_->take_requests())) later.push_back(u);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0]["name"], "empty.txt");
  EXPECT_EQ(later[0]["size"], 0);
  EXPECT_FALSE(later[0].contains("on_conflict")) << later[0].dump();
  // The upload request is logged before the placeholder has to be gone, so its removal is awaited
  // too, for at most 50 times 50 ms.
  for (int i = 0; i < 50 && fs.shadow().get({"Мои файлы", "docs", "empty.txt"}); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(fs.shadow().get({"Мои файлы", "docs", "empty.txt"}));
  // Without this the listing could come from what the file system remembers instead of from the
  // server.
  fs.clear_caches();
  auto listed = run(fs.read_dir("/Мои файлы/docs"));
  ASSERT_TRUE(listed);
  size_t empties = 0, claimed = 0;
  // Name and length have to match together: "real" is 4 bytes long, so a claimed.txt overwritten
  // by its empty placeholder would not be counted.
  for (const auto& e : *listed) {
    empties += e.name == "empty.txt" && e.meta.len == 0;
    claimed += e.name == "claimed.txt" && e.meta.len == 4;
  }
  EXPECT_EQ(empties, 1u);  // on the server now, no longer in the shadow store
  EXPECT_EQ(claimed, 1u);
}

TEST_F(LocalDriveChanges, APutOverACachedFileDropsTheCopyAndARefusedUploadFailsThePut) {
  bm::test::TempDir dir;
  auto cache = cache::ContentCache::open(dir.path(), bm::test::key_of(1), false, 0, 1ull << 30);
  ASSERT_TRUE(cache);
  test::DriveFsFixture::FsOptions options;
  // The test keeps its own handle to the cache, which lets it count the entries while the file
  // system uses them.
  options.cache = *cache;
  BmFs fs = fx_->fresh_fs(options);
  DavHandler h(fs, "/Brimsel");
  auto content = [&](std::string path) -> std::string {
    auto r = send(h, "GET", std::move(path));
    if (r.status != 200 || !r.reader) return "status " + std::to_string(r.status);
    auto piece = run(r.reader->read(r.length));
    return piece ? std::string(piece->view()) : "read failed";
  };
  EXPECT_EQ(content(S + "/docs/a.txt"), "aaa");
  // The GET filled the cache with this one file.
  EXPECT_EQ((*cache)->count(), 1u);
  EXPECT_EQ(send(h, "PUT", S + "/docs/a.txt", {}, "bbbb").status, 204);
  // The PUT removes the old copy and does not store the new one. If the entry stayed, the next GET
  // could serve "aaa".
  EXPECT_EQ((*cache)->count(), 0u);
  EXPECT_EQ(content(S + "/docs/a.txt"), "bbbb");

  // Makes the server refuse the upload, so the next PUT fails at the server and not at a local
  // check.
  fx_->live().script({{"path", "/api/client/v1/uploads"},
                      {"method", "POST"},
                      {"status", 403},
                      {"body", {{"error", {{"code", "forbidden"}, {"message", "нельзя"}}}}}});
  // The server's refusal reaches the client as the status of the PUT itself; a 204 here would tell
  // it that the data was saved.
  EXPECT_EQ(send(h, "PUT", S + "/docs/a.txt", {}, "cccc").status, 403);
  // The refused bytes leave no trace in what is read afterwards.
  EXPECT_EQ(content(S + "/docs/a.txt"), "bbbb");
}

TEST_F(LocalDriveChanges, WritesCostNoRelistingAndTheNextListingShowsTheServer) {
  BmFs fs = fx_->fresh_fs();
  DavHandler h(fs, "/Brimsel");
  // Counts folder listings since the log was last emptied and empties it again, so each count
  // covers just the step before it.
  auto children_calls = [&] {
    size_t n = 0;
    for (const auto& call : fx_->take_calls()) n += call.find("/children") != std::string::npos;
    return n;
  };
  // Puts the folder's listing into the cache, the state from which the writes below start.
  EXPECT_EQ(send(h, "PROPFIND", S + "/docs/", {{"Depth", "1"}}).status, 207);
  fx_->take_calls();
  // A run of writes into the listed folder: each finds the names it needs
  // (its own earlier writes among them) without listing the folder.
  for (const char* name : {"n1.txt", "n2.txt", "n3.txt"}) {
    EXPECT_EQ(send(h, "PUT", S + "/docs/" + name, {}, "new").status, 201) << name;
  }
  EXPECT_EQ(send(h, "PUT", S + "/docs/a.txt", {}, "longer").status, 204);
  // 204 and not 201, although the cached listing is older than n1.txt: the file system remembers
  // its own write.
  EXPECT_EQ(send(h, "PUT", S + "/docs/n1.txt", {}, "again").status, 204);
  // Five PUTs, no listing.
  EXPECT_EQ(children_calls(), 0u);

  // Another device adds a folder meanwhile; the cached listing is still
  // young, but after a write the folder is listed afresh, once.
  auto elsewhere = run(client::create_folder(fx_->live().client(),
                                             client::NewFolder{fx_->id("docs"), "elsewhere", {}}));
  ASSERT_TRUE(elsewhere) << elsewhere.error().display();
  auto listing = send(h, "PROPFIND", S + "/docs/", {{"Depth", "1"}});
  EXPECT_EQ(children_calls(), 1u);
  // The length 6 belongs to a.txt, now "longer": the new listing carries the new size as well as
  // the new names. The other device's folder shows that it came from the server.
  for (std::string part :
       {"/docs/n1.txt</D:href>", "/docs/n2.txt</D:href>", "/docs/n3.txt</D:href>",
        "<D:getcontentlength>6<", "/docs/elsewhere/</D:href>"}) {
    EXPECT_NE(listing.body.find(part), std::string::npos) << part << "\n" << listing.body;
  }
  size_t responses = 0;
  // Stepping one character past each hit keeps find from returning the same one again.
  for (size_t at = 0; (at = listing.body.find("<D:response>", at)) != std::string::npos; ++at) {
    ++responses;
  }
  // The folder, deep/, elsewhere/, a.txt and the three new files: the
  // replaced n1.txt is listed once.
  EXPECT_EQ(responses, 7u);
  EXPECT_EQ(send(h, "PROPFIND", S + "/docs/", {{"Depth", "1"}}).status, 207);
  // The listing after the writes is cached like any other, so a second PROPFIND costs nothing.
  EXPECT_EQ(children_calls(), 0u);
}

TEST_F(LocalDriveChanges, LocksAreGrantedAsAskedAndBodiesWithBrokenNamespacesAreRefused) {
  BmFs fs = fx_->fresh_fs();
  DavHandler h(fs, "/Brimsel");
  // Builds a write lock request in which the scope is the only part that varies.
  auto lockinfo = [](const char* scope) {
    return std::string("<?xml version=\"1.0\"?><D:lockinfo xmlns:D=\"DAV:\"><D:lockscope><D:") +
           scope + "/></D:lockscope><D:locktype><D:write/></D:locktype></D:lockinfo>";
  };
  auto shared = send(h, "LOCK", S + "/docs/a.txt", {}, lockinfo("shared"));
  // The scope in the answer has to be the one asked for, so both kinds are tried on the same file.
  EXPECT_EQ(shared.status, 200);
  EXPECT_NE(shared.body.find("<D:lockscope><D:shared/></D:lockscope>"), std::string::npos);
  auto exclusive = send(h, "LOCK", S + "/docs/a.txt", {}, lockinfo("exclusive"));
  EXPECT_NE(exclusive.body.find("<D:lockscope><D:exclusive/></D:lockscope>"), std::string::npos);
  // A refresh names its lock in the If header and gets the same token back.
  auto refresh = send(h, "LOCK", S + "/docs/a.txt",
                      {{"If", "(<opaquelocktoken:abc-1>)"}, {"Depth", "<&>"}}, "");
  // An empty body marks the refresh. The token comes back without the parentheses and angle
  // brackets of the If header.
  EXPECT_NE(refresh.body.find("<D:href>opaquelocktoken:abc-1</D:href>"), std::string::npos)
      << refresh.body;
  // The Depth header is echoed into the XML, so its special characters have to be escaped; raw,
  // "<&>" would make the answer unreadable as XML.
  EXPECT_NE(refresh.body.find("<D:depth>&lt;&amp;&gt;</D:depth>"), std::string::npos)
      << refresh.body;

  // Binds a prefix to an empty namespace name, which XML namespaces 1.0 does not allow. The tags
  // themselves are well formed, so a parser that ignores namespaces would accept the body.
  const std::string bad_ns =
      "<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\"><D:prop><bar:foo xmlns:bar=\"\"/>"
      "</D:prop></D:propfind>";
  EXPECT_EQ(send(h, "PROPFIND", S + "/docs/", {{"Depth", "0"}}, bad_ns).status, 400);
}

// Builds its own fixture, because it needs two storages and the shared one sets up a single tree.
TEST(LocalDriveChangesAcrossStorages, AMoveStaysInItsStorageAndACopyMayLeaveIt) {
  test::DriveFsFixture fx(nlohmann::json{{"storages",
                                          {{{"title", "Мои файлы"}, {"files", {{"a.txt", "aaa"}}}},
                                           {{"title", "Общая"}, {"folders", {"in"}}}}}});
  ASSERT_TRUE(fx.ok()) << fx.error();
  BmFs fs = fx.fresh_fs();
  DavHandler h(fs, "/Brimsel");
  const std::string other = "/%D0%9E%D0%B1%D1%89%D0%B0%D1%8F/in/a.txt";  // Общая
  auto send = [&](std::string method) {
    // The method is the one thing that differs between the two requests, so 403 against 201 comes
    // from moving against copying.
    DavRequest r{
        std::move(method), "/Brimsel" + S + "/a.txt", {{"Destination", "/Brimsel" + other}}, ""};
    return run(h.handle(std::move(r))).status;
  };
  fx.take_calls();
  EXPECT_EQ(send("MOVE"), 403);
  // The refusal is made before the server is asked to change the node: lookups may appear here, a
  // PATCH may not.
  for (const auto& call : fx.take_calls()) {
    EXPECT_EQ(call.rfind("PATCH", 0), std::string::npos) << call;
  }
  EXPECT_EQ(send("COPY"), 201);
  auto copied = run(fs.metadata("/Общая/in/a.txt"));
  ASSERT_TRUE(copied);
  // The 3 bytes of "aaa" arrived in the other storage.
  EXPECT_EQ(copied->len, 3u);
}

TEST_F(LocalDriveChanges, TheDriveStartSweepsTheLeftoversOfUnfinishedWrites) {
  bm::test::TempDir tmp;
  // Only names with both the put- start and the .part end are swept: put-4.tmp lacks the end,
  // mine.part and empty-3.part lack the start.
  for (const char* name : {"put-1.part", "put-2.part", "empty-3.part", "put-4.tmp", "mine.part"}) {
    bm::test::write_file(tmp.path() / name, "x");
  }
  test::DriveFsFixture::FsOptions options;
  options.tmp_dir = tmp.path();
  auto secrets = std::make_shared<bm::test::MemorySecretStore>();
  // Starting the server is what triggers the sweep, so the directory is read after it.
  auto server = run(WebdavServer::start(*secrets, "Brimsel", fx_->fresh_fs(options)));
  ASSERT_TRUE(server) << server.error().display();
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(tmp.path())) {
    left.push_back(e.path().filename().string());
  }
  // Directory iteration has no fixed order.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"empty-3.part", "mine.part", "put-4.tmp"}));
}

}  // namespace
}  // namespace bm::drive
