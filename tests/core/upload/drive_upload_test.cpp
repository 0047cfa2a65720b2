// Block upload against the devserver: a block the server rejects for its
// checksum, a completion answered 503 while the server stores the file, and
// the pacing of both directions by the instance's speed limits.

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <nlohmann/json.hpp>

#include "core/support/files.h"
#include "core/support/live_client.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "download/verified_download.h"
#include "upload/upload_file.h"

namespace bm::upload {
namespace {

using test::TempDir;
using test::write_file;

// Fills `n` bytes with a fixed pattern, so the same size gives the same file on every run. The
// step of 31 runs through all 256 byte values, and `i / 4096` shifts the pattern by one at each
// 4096 bytes. With 65536-byte blocks the first bytes are 0, 16, 32, so blocks put in the wrong
// order would change the file's SHA-256. The pattern repeats after 1 MiB.
std::string content(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + i / 4096) % 256);
  return s;
}

// The method must match exactly, while `part` may stand anywhere in the target, so one call covers
// the PUTs of every offset. Repeats count separately, which is how the tests see a resend.
size_t count(const std::vector<test::Logged>& log, const std::string& method,
             const std::string& part) {
  size_t n = 0;
  for (const auto& e : log) {
    if (e.method == method && e.target.find(part) != std::string::npos) ++n;
  }
  return n;
}

// Each test makes its own `Drive`, with its own session and temporary directory, so a scripted
// answer or a setting from one test doesn't reach the next. Call `start` before using `file`,
// which is empty until then.
struct Drive {
  test::LiveClient s{nlohmann::json::object()};
  TempDir dir;
  std::filesystem::path file;

  // False, with `why` set, when the session didn't come up or the server refused the settings.
  bool start(size_t size, uint64_t block, std::string& why) {
    if (!s.ok()) {
      why = s.error();
      return false;
    }
    // `upload_file` is given no block size, so it is set here on the server, before an upload
    // begins; the block counts the tests expect follow from it.
    if (s.server()
            .control()
            .send("POST", "/settings", {{"upload_block_size", block}, {"upload_parallel", 4}})
            .status != 200) {
      why = "settings";
      return false;
    }
    file = dir.path() / "report.bin";
    write_file(file, content(size));
    // The returned log is dropped: the tests count only the requests that follow the setup.
    s.take_requests();
    return true;
  }
  UploadTarget target() const {
    UploadTarget t;
    t.parent_id = s.node_id("/");
    t.name = "report.bin";
    t.on_conflict = api::OnConflict::Rename;
    return t;
  }
};

TEST(DriveUpload, BlockRejectedForItsChecksumIsSentAgainOnce) {
  Drive d;
  std::string why;
  ASSERT_TRUE(d.start(3 * 65536, 65536, why)) << why;
  // The path names no particular offset, as up to four blocks may be under way and the test
  // doesn't care which one is refused.
  nlohmann::json reject = {
      {"path", "/api/client/v1/uploads/{upload_id}/blocks/{offset}"},
      {"method", "PUT"},
      {"status", 422},
      {"body",
       {{"error", {{"code", "checksum_mismatch"}, {"message", "CRC-32 блока не совпала"}}}}}};
  ASSERT_EQ(d.s.server().control().send("POST", "/script", reject).status, 200);

  auto result = test::run(upload_file(d.s.shared_client(), d.file, "key-crc", d.target()));
  ASSERT_TRUE(result.ok()) << result.error().display();
  auto log = d.s.take_requests();
  EXPECT_EQ(count(log, "PUT", "/blocks/"), 4u) << "three blocks, one of them twice";
  // `blocks_sent` and `sent_bytes` count a block once however often it was PUT: 3 blocks and
  // 196608 bytes here, against 4 PUTs in the log.
  EXPECT_EQ(result->blocks_sent, 3u);
  EXPECT_EQ(result->sent_bytes, 3u * 65536);
  // Compares the hash in the server's node with the one in the upload's result, so the resent
  // block must have landed intact.
  EXPECT_EQ(result->node.sha256, result->sha256);
}

TEST(DriveUpload, CompletionRetriedWhileTheServerAnswers503) {
  Drive d;
  std::string why;
  // 100000 bytes make two blocks, the last one short: 65536 and 34464.
  ASSERT_TRUE(d.start(100000, 65536, why)) << why;
  ASSERT_EQ(d.s.server()
                .control()
                .send("POST", "/settings",
                      {{"upload_busy_completions", 2}, {"upload_busy_retry_after_s", 1}})
                .status,
            200);

  const auto started = std::chrono::steady_clock::now();
  auto result = test::run(upload_file(d.s.shared_client(), d.file, "key-503", d.target()));
  const auto took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(result.ok()) << result.error().display();
  // Two completions answered as busy, then the one that succeeds.
  EXPECT_EQ(count(d.s.take_requests(), "POST", "/complete"), 3u);
  EXPECT_GE(took, std::chrono::seconds(2)) << "two pauses of the server's 1 s";
  EXPECT_EQ(result->node.name, "report.bin");
}

TEST(DriveUpload, BlockConflictIsPacedAndResent) {
  Drive d;
  std::string why;
  ASSERT_TRUE(d.start(2 * 65536, 65536, why)) << why;
  // The double braces matter: the inner pair is one key with its value, which makes the JSON an
  // object; with a single pair of braces it would be an array.
  ASSERT_EQ(
      d.s.server().control().send("POST", "/settings", {{"upload_block_conflicts", 1}}).status,
      200);
  auto result = test::run(upload_file(d.s.shared_client(), d.file, "key-409", d.target()));
  ASSERT_TRUE(result.ok()) << result.error().display();
  EXPECT_EQ(count(d.s.take_requests(), "PUT", "/blocks/"), 3u)
      << "the block answered 409 went again";
  EXPECT_EQ(result->blocks_sent, 2u);
}

// The limits are a ceiling: the transfer never runs faster than the set rate.
// How close it comes to the rate is printed (a figure, not a check).
TEST(DriveUpload, SpeedLimitsPaceBothDirections) {
  constexpr size_t kBytes = 8u * 1024 * 1024;
  constexpr uint64_t kKbs = 2048;  // 2 MiB/s each way
  Drive d;
  std::string why;
  // 8 MiB in 1 MiB blocks is 8 blocks; at 2 MiB/s each direction should take about 4 s, long
  // enough for a small burst at the start to weigh little.
  ASSERT_TRUE(d.start(kBytes, 1024 * 1024, why)) << why;
  d.s.client().speed_limits()->set(kKbs, kKbs);
  const double rate = kKbs * 1024.0;

  auto t0 = std::chrono::steady_clock::now();
  auto up = test::run(upload_file(d.s.shared_client(), d.file, "key-pace", d.target()));
  // The time is taken before the result is checked, and includes the requests around the blocks;
  // that overhead can only lower the measured rate.
  double up_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_TRUE(up.ok()) << up.error().display();

  t0 = std::chrono::steady_clock::now();
  auto down = test::run(download::download_verified(d.s.shared_client(), up->node.id, std::nullopt,
                                                    d.dir.path() / "back.bin"));
  double down_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_TRUE(down.ok()) << down.error().display();
  EXPECT_EQ(down->verified, download::Verification::Sha256);

  const double up_rate = kBytes / up_s;
  const double down_rate = kBytes / down_s;
  std::cout << "limit " << rate / 1048576 << " MiB/s: upload " << up_rate / 1048576 << " MiB/s ("
            << 100.0 * up_rate / rate << "%) in " << up_s << " s, download " << down_rate / 1048576
            << " MiB/s (" << 100.0 * down_rate / rate << "%) in " << down_s << " s\n";
  RecordProperty("upload_percent_of_limit", std::to_string(100.0 * up_rate / rate));
  RecordProperty("download_percent_of_limit", std::to_string(100.0 * down_rate / rate));
  // The 1% allows for a small burst and timer error: 8 MiB must take at least about 3.96 s, so
  // roughly 83 KB let through ahead of the rate is the most that passes.
  EXPECT_LE(up_rate, rate * 1.01);
  EXPECT_LE(down_rate, rate * 1.01);
}

}  // namespace
}  // namespace bm::upload
