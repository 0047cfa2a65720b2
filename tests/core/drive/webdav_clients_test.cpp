// The local WebDAV server as file managers and office programs use it (saves
// through junk names, renames, moves, copies, large writes) and against
// clients that send what no well-behaved client does: crafted framing,
// oversized heads and trailers, foreign hosts and destinations, dot segments
// and names no file can have. Each of those gets its status, only its own
// connection closes, and the server goes on answering. Over raw sockets, so
// that the bytes go out exactly as written.

#include <gtest/gtest.h>

#include <cstring>

#include "cache/content_cache.h"
#include "core/cache/content_samples.h"
#include "core/support/client_fixture.h"
#include "core/support/drive_fs.h"
#include "core/support/drive_server.h"
#include "core/support/files.h"
#include "core/support/loopback_http.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "crypto/checksum.h"
#include "drive/webdav/webdav_server.h"
#include "encoding/base64.h"

namespace bm::drive {
namespace {

using bm::test::run;

using test::exchange;
using test::Raw;
using test::S;
using LocalDriveClients = test::RawDrive;

TEST_F(LocalDriveClients, EveryMalformedRequestGetsItsStatusAndTheServerGoesOn) {
  const std::string line = "PROPFIND /Brimsel" + S + "/ HTTP/1.1\r\n";
  const std::string put = "PUT /Brimsel" + S + "/scratch/t.txt HTTP/1.1\r\n";
  struct Row {
    const char* what;
    std::string bytes;
    int status;
  } rows[] = {
      {"a target of 9 kB",
       "GET /Brimsel" + S + "/" + std::string(9000, 'a') + " HTTP/1.1\r\n" + host_ + auth_ + "\r\n",
       414},
      {"an Authorization of 9 kB",
       line + host_ + "Authorization: Basic " + std::string(9000, 'A') + "\r\n\r\n", 431},
      {"a head past its limit",
       line + host_ + auth_ +
           [] {
             std::string many;
             for (int i = 0; i < 20; ++i)
               many += "X-F" + std::to_string(i) + ": " + std::string(4000, 'x') + "\r\n";
             return many;
           }() +
           "\r\n",
       431},
      {"Content-Length and Transfer-Encoding",
       put + host_ + auth_ +
           "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       400},
      {"Transfer-Encoding and Content-Length",
       put + host_ + auth_ +
           "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       400},
      {"two Content-Lengths",
       put + host_ + auth_ + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400},
      {"two equal Content-Lengths",
       put + host_ + auth_ + "Content-Length: 3\r\nContent-Length: 3\r\n\r\nabc", 400},
      {"xchunked", line + host_ + auth_ + "Transfer-Encoding: xchunked\r\n\r\n", 400},
      {"chunked, identity", line + host_ + auth_ + "Transfer-Encoding: chunked, identity\r\n\r\n",
       400},
      {"gzip, chunked", line + host_ + auth_ + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n",
       501},
      {"a PROPFIND body past the memory limit",
       line + host_ + auth_ + "Content-Length: " + std::to_string(2 * 1024 * 1024) + "\r\n\r\n",
       413},
      {"a chunked PROPFIND body past the memory limit",
       line + host_ + auth_ + "Transfer-Encoding: chunked\r\n\r\n200001\r\nxxxx", 413},
      {"a chunk trailer of 70,000 bytes",
       put + host_ + auth_ + "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\nX-Long: " +
           std::string(70000, 't') + "\r\n\r\n",
       431},
      {"a chunk size that is no number",
       put + host_ + auth_ + "Transfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n", 400},
      {"a chunk size past 64 bits",
       put + host_ + auth_ + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\nabc\r\n",
       400},
      {"a Host of another name",
       line + "Host: evil.example:" + std::to_string(server_->port()) + "\r\n" + auth_ + "\r\n",
       421},
      {"a Host of another name without credentials", line + "Host: rebound.example\r\n\r\n", 421},
      {"no Host in HTTP/1.1", line + auth_ + "\r\n", 400},
      {"two Hosts", line + host_ + host_ + auth_ + "\r\n", 400},
      {"a request line that is no request", "\x01\x02 nonsense\r\n\r\n", 400},
      {"a NUL in a name",
       "GET /Brimsel" + S + "/docs/a%00b.txt HTTP/1.1\r\n" + host_ + auth_ +
           "Connection: close\r\n\r\n",
       400},
      {"a name over 255 bytes",
       "GET /Brimsel" + S + "/docs/" + std::string(256, 'n') + " HTTP/1.1\r\n" + host_ + auth_ +
           "Connection: close\r\n\r\n",
       400},
  };
  for (const auto& r : rows) {
    Raw got = exchange(server_->port(), r.bytes);
    EXPECT_EQ(got.status, r.status) << r.what << "\n" << got.head;
    EXPECT_TRUE(answers()) << "after " << r.what;
  }
  // One PROPFIND names a bounded number of properties.
  auto propfind = [](int count) {
    std::string body = "<?xml version=\"1.0\"?><D:propfind xmlns:D=\"DAV:\"><D:prop>";
    for (int i = 0; i < count; ++i) body += "<X:p" + std::to_string(i) + " xmlns:X=\"urn:x\"/>";
    return body + "</D:prop></D:propfind>";
  };
  EXPECT_EQ(send("PROPFIND", S + "/docs/", "Depth: 1\r\n", propfind(400)).status, 207);
  EXPECT_EQ(send("PROPFIND", S + "/docs/", "Depth: 1\r\n", propfind(501)).status, 400);
  // Nothing of the refused writes reached the server.
  EXPECT_EQ(count_of(fx_->take_calls(), "POST"), 0u);
  // A name of 255 bytes is still a name.
  EXPECT_EQ(send("GET", S + "/docs/" + std::string(255, 'n')).status, 404);
}

TEST_F(LocalDriveClients, DotSegmentsAndForeignDestinationsAreRefusedBeforeAnythingIsSent) {
  struct Row {
    std::string method, path, headers;
    int status;
  } rows[] = {
      {"DELETE", S + "/scratch/sub/%2e%2e/victim.txt", "", 400},
      {"DELETE", S + "/scratch/sub/%2E%2E/victim.txt", "", 400},
      {"DELETE", S + "/scratch/sub/../victim.txt", "", 400},
      {"DELETE", S + "/scratch/./victim.txt", "", 400},
      {"GET", S + "/scratch/%2e/victim.txt", "", 400},
      {"MOVE", S + "/scratch/victim.txt", dest(S + "/scratch/sub/%2e%2e/../x.txt"), 400},
      {"COPY", S + "/scratch/victim.txt",
       "Destination: http://evil.example/Brimsel" + S + "/docs/x.txt\r\n", 502},
      {"MOVE", S + "/scratch/victim.txt",
       "Destination: ftp://10.0.0.1/Brimsel" + S + "/docs/x.txt\r\n", 502},
      {"MOVE", S + "/scratch/victim.txt",
       "Destination: http://127.0.0.1:1/Brimsel" + S + "/docs/x.txt\r\n", 502},
      {"COPY", S + "/scratch/victim.txt",
       "Destination: http://localhost.evil.example:" + std::to_string(server_->port()) +
           "/Brimsel" + S + "/docs/x.txt\r\n",
       502},
      {"COPY", S + "/scratch/victim.txt", "Destination: /Other" + S + "/docs/x.txt\r\n", 502},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(send(r.method, r.path, r.headers).status, r.status) << r.method << " " << r.path;
  }
  auto calls = fx_->take_calls();
  EXPECT_EQ(count_of(calls, "DELETE") + count_of(calls, "PATCH") + count_of(calls, "POST"), 0u);
  EXPECT_EQ(content(S + "/scratch/victim.txt"), "victim");
  // The drive's own address in either spelling is taken.
  EXPECT_EQ(send("COPY", S + "/scratch/victim.txt",
                 "Destination: http://localhost:" + std::to_string(server_->port()) + "/Brimsel" +
                     S + "/docs/copy.txt\r\n")
                .status,
            201);
  EXPECT_EQ(content(S + "/docs/copy.txt"), "victim");
}

TEST_F(LocalDriveClients, AMoveOrCopyNeverDeletesItsOwnSource) {
  // The destination's name decodes to the source's own: a rename to the
  // literal name, nothing deleted.
  EXPECT_EQ(send("MOVE", S + "/docs/a%20b.txt", dest(S + "/docs/a%2520b.txt") + "Overwrite: T\r\n")
                .status,
            201);
  auto calls = fx_->take_calls();
  EXPECT_EQ(count_of(calls, "DELETE"), 0u);
  EXPECT_EQ(count_of(calls, "PATCH"), 1u);
  EXPECT_EQ(content(S + "/docs/a%2520b.txt"), "spaced");

  // Onto an ancestor of the source, or into the source itself.
  struct Row {
    std::string method, from, to;
  } rows[] = {
      {"MOVE", "/scratch/sub", "/scratch"},   {"MOVE", "/scratch/sub/inner.txt", "/scratch"},
      {"COPY", "/scratch/sub", "/scratch"},   {"MOVE", "/scratch", "/scratch/sub/deeper"},
      {"COPY", "/scratch", "/scratch/sub/x"}, {"MOVE", "/scratch/sub", "/scratch/%73ub/y"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(send(r.method, S + r.from, dest(S + r.to) + "Overwrite: T\r\n").status, 403)
        << r.method << " " << r.from << " " << r.to;
  }
  calls = fx_->take_calls();
  EXPECT_EQ(count_of(calls, "DELETE") + count_of(calls, "PATCH") + count_of(calls, "POST"), 0u);
  EXPECT_EQ(content(S + "/scratch/sub/inner.txt"), "inner");
  EXPECT_EQ(content(S + "/scratch/victim.txt"), "victim");
}

TEST_F(LocalDriveClients, ARenameCarriesTheEtagAndAStaleOneFailsTheMove) {
  EXPECT_EQ(send("MOVE", S + "/docs/report.txt", dest(S + "/docs/renamed.txt")).status, 201);
  std::optional<std::string> if_match;
  for (const auto& r : fx_->take_requests()) {
    if (r.method == "PATCH") if_match = r.header("If-Match");
  }
  ASSERT_TRUE(if_match);
  EXPECT_FALSE(if_match->empty());

  fx_->live().script({{"path", "/api/client/v1/nodes/" + fx_->id("scratch/victim.txt")},
                      {"method", "PATCH"},
                      {"status", 412},
                      {"body", {{"error", {{"code", "etag_mismatch"}, {"message", "изменён"}}}}}});
  EXPECT_EQ(send("MOVE", S + "/scratch/victim.txt", dest(S + "/docs/victim.txt")).status, 412);
  EXPECT_EQ(content(S + "/scratch/victim.txt"), "victim");
}

TEST_F(LocalDriveClients, AnOfficeSaveThroughAJunkNameReachesTheServer) {
  // The program writes the new content under a junk name, then moves it
  // over the document.
  EXPECT_EQ(send("PUT", S + "/docs/~$save.tmp", "", "new report").status, 201);
  EXPECT_EQ(count_of(fx_->take_calls(), "POST"), 0u);
  EXPECT_EQ(send("MOVE", S + "/docs/~$save.tmp", dest(S + "/docs/report.txt") + "Overwrite: T\r\n")
                .status,
            204);
  EXPECT_EQ(content(S + "/docs/report.txt"), "new report");
  EXPECT_FALSE(fs_->shadow().get({"Мои файлы", "docs", "~$save.tmp"}));
  // To a new name it is a new file.
  EXPECT_EQ(send("PUT", S + "/docs/~$second.tmp", "", "second").status, 201);
  EXPECT_EQ(send("MOVE", S + "/docs/~$second.tmp", dest(S + "/docs/second.txt")).status, 201);
  EXPECT_EQ(content(S + "/docs/second.txt"), "second");

  // A copy to a junk name stays in the shadow store.
  EXPECT_EQ(send("PUT", S + "/docs/~$third.tmp", "", "third").status, 201);
  fx_->take_calls();
  EXPECT_EQ(send("COPY", S + "/docs/~$third.tmp", dest(S + "/docs/~$fourth.tmp")).status, 201);
  EXPECT_EQ(count_of(fx_->take_calls(), "POST"), 0u);
  auto copied = fs_->shadow().get({"Мои файлы", "docs", "~$fourth.tmp"});
  ASSERT_TRUE(copied);
  EXPECT_EQ(copied->data, "third");

  // A junk-named file larger than the shadow store keeps is refused, not
  // answered as kept.
  EXPECT_EQ(send("PUT", S + "/docs/~$large.tmp", "", std::string(4 * 1024 * 1024 + 1, 'x')).status,
            507);
  EXPECT_FALSE(fs_->shadow().get({"Мои файлы", "docs", "~$large.tmp"}));

  // An ordinary file never moves to a junk name.
  EXPECT_EQ(send("MOVE", S + "/docs/second.txt", dest(S + "/docs/~$hidden.tmp")).status, 403);
  EXPECT_EQ(content(S + "/docs/second.txt"), "second");
}

TEST_F(LocalDriveClients, AWriteStreamsToASyncedFileAndAnEndlessOneIsRefused) {
  // 3 MiB in chunks as they come, then the same bytes on the server.
  std::string data;
  for (int i = 0; data.size() < 3 * 1024 * 1024; ++i) data += "line " + std::to_string(i) + "\n";
  std::string chunked;
  for (size_t at = 0; at < data.size(); at += 65536) {
    std::string piece = data.substr(at, 65536);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    chunked += size + piece + "\r\n";
  }
  chunked += "0\r\n\r\n";
  Raw put = exchange(server_->port(), "PUT /Brimsel" + S + "/docs/big.txt HTTP/1.1\r\n" + host_ +
                                          auth_ + "Connection: close\r\n" +
                                          "Transfer-Encoding: chunked\r\n\r\n" + chunked);
  EXPECT_EQ(put.status, 201) << put.head;
  EXPECT_EQ(content(S + "/docs/big.txt"), data);
  EXPECT_EQ(spools_left(), 0u);

  // A length no disk holds is refused before its body is asked for.
  Raw endless = exchange(server_->port(), "PUT /Brimsel" + S + "/docs/endless.bin HTTP/1.1\r\n" +
                                              host_ + auth_ + "Expect: 100-continue\r\n" +
                                              "Content-Length: 1152921504606846976\r\n\r\n");
  EXPECT_EQ(endless.status, 507) << endless.head;
  EXPECT_EQ(endless.head.find("100 Continue"), std::string::npos);
  // A body cut off before its end uploads nothing and leaves nothing.
  Raw cut = exchange(server_->port(),
                     "PUT /Brimsel" + S + "/docs/cut.txt HTTP/1.1\r\n" + host_ + auth_ +
                         "Transfer-Encoding: chunked\r\n\r\n" + "10\r\nonly a few",
                     true);
  EXPECT_EQ(cut.status, 0);
  for (const auto& r : fx_->take_requests()) {
    EXPECT_EQ(r.body.find("cut.txt"), std::string::npos) << r.target;
    EXPECT_EQ(r.body.find("endless"), std::string::npos) << r.target;
  }
  EXPECT_TRUE(answers());
  EXPECT_EQ(spools_left(), 0u);
  EXPECT_EQ(content(S + "/docs/cut.txt"), "status 404");
}

TEST_F(LocalDriveClients, AWriteLargerThanTheCacheLimitReachesTheServerWhole) {
  // The cache keeps 4 MiB; the write is sixteen times that, whole and in
  // chunks, and the one beside it is small enough for memory.
  cache_->set_limit_bytes(4 * 1024 * 1024);
  std::string data(64 * 1024 * 1024, '\0');
  for (size_t i = 0; i < data.size(); i += 8) {
    uint64_t word = i * 0x9E3779B97F4A7C15ull;
    std::memcpy(data.data() + i, &word, 8);
  }
  bm::test::TempDir local;
  bm::test::write_file(local.path() / "big.bin", data);
  const std::string sum = *crypto::sha256_file_blocking(local.path() / "big.bin");
  auto sha_on_server = [this](const std::string& path) {
    const nlohmann::json all = fx_->live().control("GET", "/nodes");
    for (const auto& n : all["nodes"]) {
      if (n["path"] == path && !n["trashed"].get<bool>()) return n.value("sha256", "");
    }
    return std::string("none");
  };
  Raw whole = send("PUT", S + "/docs/big.bin", "", data);
  EXPECT_EQ(whole.status, 201) << whole.head;
  EXPECT_EQ(sha_on_server("/docs/big.bin"), sum);
  std::string chunked;
  char size[32];
  for (size_t at = 0; at < data.size(); at += 1 << 20) {
    std::snprintf(size, sizeof size, "%x\r\n", 1 << 20);
    chunked += size + data.substr(at, 1 << 20) + "\r\n";
  }
  Raw pieces =
      exchange(server_->port(), "PUT /Brimsel" + S + "/docs/chunked.bin HTTP/1.1\r\n" + host_ +
                                    auth_ + "Connection: close\r\n" +
                                    "Transfer-Encoding: chunked\r\n\r\n" + chunked + "0\r\n\r\n");
  EXPECT_EQ(pieces.status, 201) << pieces.head;
  EXPECT_EQ(sha_on_server("/docs/chunked.bin"), sum);
  EXPECT_EQ(send("PUT", S + "/docs/small.bin", "", std::string(2000, 's')).status, 201);
  EXPECT_EQ(content(S + "/docs/small.bin"), std::string(2000, 's'));
  EXPECT_EQ(spools_left(), 0u);
  EXPECT_LE(cache_->total_size(), 4u * 1024 * 1024);

  // A length past any cache (2 GiB and a byte) is asked for, not refused.
  Raw announced = exchange(server_->port(),
                           "PUT /Brimsel" + S + "/docs/huge.bin HTTP/1.1\r\n" + host_ + auth_ +
                               "Expect: 100-continue\r\n" + "Content-Length: 2147483649\r\n\r\n",
                           true);
  EXPECT_EQ(announced.status, 100) << announced.head;
  EXPECT_TRUE(answers());
  EXPECT_EQ(sha_on_server("/docs/huge.bin"), "none");
}

TEST_F(LocalDriveClients, AWriteOfKnownSmallLengthGoesFromMemoryAndALargerOneThroughASpool) {
  // The drive's tmp folder cannot be made (a file stands in its place): only
  // a write that needs a temporary file fails, each answering as itself.
  std::filesystem::remove_all(tmp_dir_.path());
  bm::test::write_file(tmp_dir_.path(), "not a folder");
  struct Row {
    std::string name;
    size_t size;
    int status;
  } rows[] = {{"one.bin", 1, 201},
              {"page.bin", 4096, 201},
              {"edge.bin", 64 * 1024, 201},
              {"past.bin", 64 * 1024 + 1, 500},
              {"report.txt", 4096, 204}};  // a new version of a file that exists
  for (const auto& row : rows) {
    std::string data;
    for (size_t i = 0; data.size() < row.size; ++i) data += std::to_string(i) + row.name;
    data.resize(row.size);
    Raw put = send("PUT", S + "/docs/" + row.name, "", data);
    EXPECT_EQ(put.status, row.status) << row.name << " " << put.head;
    if (row.status != 500) {
      EXPECT_EQ(content(S + "/docs/" + row.name), data) << row.name;
    }
  }
  EXPECT_EQ(content(S + "/docs/past.bin"), "status 404");
  std::filesystem::remove(tmp_dir_.path());
  std::filesystem::create_directories(tmp_dir_.path());
}

TEST_F(LocalDriveClients, ADeleteDropsTheCachedCopyAndACopyLeavesTheSearch) {
  EXPECT_EQ(content(S + "/scratch/victim.txt"), "victim");
  EXPECT_EQ(cache_->count(), 1u);
  EXPECT_EQ(send("DELETE", S + "/scratch/victim.txt").status, 204);
  EXPECT_EQ(cache_->count(), 0u);

  EXPECT_EQ(send("COPY", S + "/.search/report/report.txt", dest(S + "/scratch/found.txt")).status,
            201);
  EXPECT_EQ(content(S + "/scratch/found.txt"), "old report");
  EXPECT_EQ(send("COPY", S + "/docs/report.txt", dest(S + "/.versions/docs/x.txt")).status, 403);
  EXPECT_EQ(send("MOVE", S + "/.search/report/report.txt", dest(S + "/scratch/moved.txt")).status,
            403);
}

}  // namespace
}  // namespace bm::drive
