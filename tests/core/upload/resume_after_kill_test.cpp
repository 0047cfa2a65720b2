// A large upload whose process is killed part-way resumes under the same
// client upload key and sends only the blocks the server does not hold.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <thread>

#include "core/support/child_process.h"
#include "core/support/client_fixture.h"
#include "core/support/files.h"
#include "core/support/live_client.h"
#include "core/support/loopback_http.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "download/verified_download.h"
#include "upload/upload_file.h"

namespace bm::upload {
namespace {

using test::TempDir;

// 64 MiB in 4 MiB blocks makes 16 whole blocks with no short one at the end, so the test can turn
// block counts into bytes by multiplying with kBlock.
constexpr uint64_t kFileSize = 64ull * 1024 * 1024;
constexpr uint64_t kBlock = 4ull * 1024 * 1024;
// The child and the resuming parent pass this same key; the upload can only be picked up again if
// both strings are equal.
constexpr const char* kKey = "pair-7:photos/big.bin:67108864:1714554000000000000";

// The uploading process. Runs only when the parent test starts it with the
// environment below; alone it has nothing to do.
TEST(UploadChild, DISABLED_UploadsUntilKilled) {
  const char* server = std::getenv("BM_CHILD_SERVER");
  const char* tokens = std::getenv("BM_CHILD_TOKENS");
  const char* file = std::getenv("BM_CHILD_FILE");
  const char* parent = std::getenv("BM_CHILD_PARENT");
  if (!server || !tokens || !file || !parent) GTEST_SKIP() << "started only by the resume test";
  auto secrets = std::make_shared<test::MemorySecretStore>();
  auto client = std::move(client::ApiClient::create(server, api::Platform::Linux, secrets,
                                                    test::kSecretKey, {}))
                    .value();
  // BM_CHILD_TOKENS is the raw JSON body of the parent's token answer. It fills only stored.set,
  // so the time of obtaining is set here before the client loads the tokens.
  api::StoredTokens stored;
  json::Error error;
  ASSERT_TRUE(json::from_text(tokens, stored.set, error));
  stored.obtained_at = Timestamp::now();
  test::run(client->load_tokens(stored));
  // Slow enough that the parent sees it part-way: 8 MiB/s.
  client->speed_limits()->set(0, 8 * 1024);
  UploadTarget target;
  target.parent_id = parent;
  target.name = "big.bin";
  auto result = test::run(upload_file(client, file, kKey, target));
  ASSERT_TRUE(result.ok()) << result.error().display();
}

// Adds up the server's counters whose key is a PUT to a block. The polling loop uses this instead
// of take_requests(), which would drain the log that is needed after the kill.
uint64_t block_puts(test::LiveClient& s) {
  auto counters = s.server().control().send("GET", "/counters").json()["counters"];
  uint64_t n = 0;
  for (auto it = counters.begin(); it != counters.end(); ++it) {
    if (it.key().starts_with("PUT ") && it.key().find("/blocks/") != std::string::npos) {
      n += it.value().get<uint64_t>();
    }
  }
  return n;
}

// The block PUTs of a request log: the offset of each whose body had
// `length` bytes (a block cut off by a killed sender has fewer).
std::vector<uint64_t> whole_block_puts(const std::vector<test::Logged>& log, uint64_t length,
                                       uint64_t file_size) {
  std::vector<uint64_t> offsets;
  for (const auto& e : log) {
    auto at = e.target.find("/blocks/");
    if (e.method != "PUT" || at == std::string::npos) continue;
    // 8 is the length of "/blocks/", so ".../blocks/4194304" gives 4194304. std::stoull stops at
    // the first character that is not a digit.
    uint64_t offset = std::stoull(e.target.substr(at + 8));
    // The last block of a file may be shorter: with 10 bytes in blocks of 4, the one at offset 8
    // counts as whole with 2 bytes.
    if (e.body_size == std::min(length, file_size - offset)) offsets.push_back(offset);
  }
  return offsets;
}

// Returns the text between "/uploads/" (9 characters) and "/blocks/" in the first target that has
// both: "/uploads/up-1/blocks/0" has them at 0 and 13, so 4 characters from 9 on give "up-1". A
// log without block requests gives an empty string.
std::string upload_id_of(const std::vector<test::Logged>& log) {
  for (const auto& e : log) {
    const std::string& t = e.target;
    auto at = t.find("/uploads/");
    auto end = t.find("/blocks/");
    if (at != std::string::npos && end != std::string::npos) return t.substr(at + 9, end - at - 9);
  }
  return {};
}

TEST(UploadResume, KilledUploadResumesWithTheSameKeyAndSendsOnlyMissingBlocks) {
  test::LiveClient s(nlohmann::json::object());
  ASSERT_TRUE(s.ok()) << s.error();
  // Must be in force before the child opens its upload: the expected offsets and counts assume the
  // server hands out blocks of kBlock.
  ASSERT_EQ(s.server()
                .control()
                .send("POST", "/settings", {{"upload_block_size", kBlock}, {"upload_parallel", 4}})
                .status,
            200);

  TempDir dir(TempDir::memory_base());
  const auto file = dir.path() / "big.bin";
  {
    // The fixed seed gives the same bytes on each run, and random words make the blocks differ, so
    // a block stored at the wrong offset would change the file's SHA-256.
    std::mt19937_64 gen(11);
    std::vector<uint64_t> words(kFileSize / 8);
    for (auto& w : words) w = gen();
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(kFileSize));
  }
  auto token_answer = test::loopback_http(
      s.server().http_port(), "POST", "/api/client/v1/auth/token",
      R"({"grant_type":"password","client_id":"izrrzbi-nts","login":"user","password":"password"})");
  ASSERT_EQ(token_answer.status, 200);
  // Drops what has been logged so far, so that first_log starts with the child's requests.
  s.take_requests();

  // gtest passes over a DISABLED_ test even when it is selected by name, hence the extra flag.
  test::Child child(test::Child::this_test("UploadChild.DISABLED_UploadsUntilKilled",
                                           {"--gtest_also_run_disabled_tests"}),
                    {{"BM_CHILD_SERVER", s.server().http_url()},
                     {"BM_CHILD_TOKENS", token_answer.body},
                     {"BM_CHILD_FILE", file.string()},
                     {"BM_CHILD_PARENT", s.node_id("/")}},
                    /*capture_output=*/false);
  // Kill it once a third of the blocks have reached the server.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // At 8 MiB/s, six blocks (24 MiB) take about 3 s and the other ten about 5 s more, which leaves
  // ample time for the kill. Running into give_up only ends the loop; the check for at least 6
  // held blocks then fails the test.
  while (block_puts(s) < 6 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // SIGKILL cannot be caught, so the child gets no chance to cancel the upload or tidy up.
  int status = child.kill_and_wait(SIGKILL);
  ASSERT_NE(status, -1);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child finished before it was killed";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // requests already read finish

  // Taken only after the wait: a child's PUT logged later would land in second_log and be counted
  // as sent by the resume.
  auto first_log = s.take_requests();
  auto first = whole_block_puts(first_log, kBlock, kFileSize);
  const std::string first_upload = upload_id_of(first_log);
  ASSERT_FALSE(first_upload.empty());
  // A repeated offset would make the set smaller than the vector, which the next check relies on.
  std::set<uint64_t> held(first.begin(), first.end());
  ASSERT_EQ(held.size(), first.size()) << "no block twice before the kill";
  ASSERT_GE(held.size(), 6u);
  ASSERT_LT(held.size(), kFileSize / kBlock) << "killed part-way";

  UploadTarget target;
  target.parent_id = s.node_id("/");
  target.name = "big.bin";
  // Runs in this process with another client, while the child's secrets were only in memory. What
  // links the two runs is the key, the file, the target and the blocks held by the server.
  auto result = test::run(upload_file(s.shared_client(), file, kKey, target));
  ASSERT_TRUE(result.ok()) << result.error().display();

  auto second_log = s.take_requests();
  auto second = whole_block_puts(second_log, kBlock, kFileSize);
  // Starts from the held blocks and adds the resent ones. With 6 held, the resume must send 10
  // others to reach 16; a gap leaves the set too small, and a repeat fails the check in the loop.
  std::set<uint64_t> all = held;
  for (uint64_t offset : second) {
    EXPECT_FALSE(held.count(offset)) << "block " << offset << " was held and sent again";
    all.insert(offset);
  }
  EXPECT_EQ(all.size(), kFileSize / kBlock) << "every block reached the server once";
  EXPECT_EQ(second.size(), kFileSize / kBlock - held.size());
  EXPECT_EQ(upload_id_of(second_log), first_upload) << "the same upload went on";
  EXPECT_EQ(result->upload_id, first_upload);
  EXPECT_EQ(result->blocks_sent, second.size());
  EXPECT_EQ(result->reused_bytes, held.size() * kBlock);
  EXPECT_EQ(result->sent_bytes + result->reused_bytes, kFileSize);
  std::cout << "killed after " << held.size() << " of " << kFileSize / kBlock
            << " blocks; the resume sent " << second.size() << "\n";

  // The server assembled the same bytes (its completion checked the SHA-256,
  // and the download is checked against the server's SHA-256 again).
  auto back = test::run(download::download_verified(s.shared_client(), result->node.id,
                                                    std::nullopt, dir.path() / "back.bin"));
  ASSERT_TRUE(back.ok()) << back.error().display();
  EXPECT_EQ(back->verified, download::Verification::Sha256);
  EXPECT_EQ(result->node.sha256, result->sha256);
}

}  // namespace
}  // namespace bm::upload
