/*
 * Runs whole uploads through upload_file against queued answers, then checks the requests in order
 * and the reported outcome. LocalFile joins a temporary file, a signed-in Fixture and a PauseLog,
 * and its run() uploads that file. A test must queue answers in the order they are used: one for
 * the opening, one per block PUT, then those for the completion. Tests that send several blocks
 * open with a parallel value of 1 or 0, which keeps the PUTs in file order.
 */
#include "upload/upload_file.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/time.h>

#include <nlohmann/json.hpp>

#include "core/support/client_fixture.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "core/upload/pause_log.h"
#include "crypto/checksum.h"
#include "log/log.h"

namespace bm::upload {
namespace {

using test::Answer;
using test::error_answer;
using test::Fixture;
using test::TempDir;
using test::write_file;
using Kind = CoreError::Kind;

constexpr const char* kBase = "https://drive.example/api/client/v1/";

// The server's answer to the opening request. `received` is raw JSON and lists the ranges the
// server already holds; the default means a fresh upload.
Answer opened(uint64_t block, uint32_t parallel, const std::string& received = "[]") {
  return test::ok(R"({"upload_id":"up-1","block_size":)" + std::to_string(block) +
                  R"(,"expires_at":"2030-01-01T00:00:00Z","parallel":)" + std::to_string(parallel) +
                  R"(,"received":)" + received + "}");
}
Answer node() {
  return test::ok(R"({"id":"n9","type":"file","name":"notes.txt","etag":"\"n9:1\"","can":{}})");
}
// A block counts as stored on this 200 even though the list of ranges is empty.
Answer stored() { return test::ok(R"({"received":[]})"); }
// Without a value the field is left out altogether, which is not the same as 0: the completion
// test expects a pause of 5 s for the first and 1 s for the second.
Answer busy(std::optional<int> retry_after) {
  std::string body = R"({"error":{"code":"busy","message":"m")";
  if (retry_after) body += R"(,"retry_after_s":)" + std::to_string(*retry_after);
  return {503, body + "}}"};
}

// Hashes the content in one call straight through OpenSSL, so the expected value does not come
// from the upload's own hashing.
std::string sha_of(const std::string& s) {
  uint8_t d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const uint8_t*>(s.data()), s.size(), d);
  return hex_lower(d);
}

// The surroundings of one upload. The constructor signs in and writes the file but queues no
// answers, so a test sets f.transport->api before it calls run().
struct LocalFile {
  TempDir dir;
  Fixture f;
  std::shared_ptr<test::PauseLog> pauses = std::make_shared<test::PauseLog>();
  std::filesystem::path file;

  explicit LocalFile(const std::string& content, const char* name = "notes.txt") {
    f.sign_in(3600);
    file = dir.path() / name;
    write_file(file, content);
  }
  // Pauses are recorded, not slept, so retries that would last minutes finish at once.
  Result<UploadOutcome> run(UploadTarget target = parent_target(), std::string key = "key-1") {
    return test::run(upload_file(f.client, file, key, target, test::recorded(pauses)));
  }
  // Leaves the name unset, so the request carries the local file's own name.
  static UploadTarget parent_target() {
    UploadTarget t;
    t.parent_id = "root";
    t.on_conflict = api::OnConflict::Rename;
    return t;
  }
  std::vector<test::Sent> sent() { return f.transport->api_requests(); }
};

TEST(UploadFile, OpensSendsEveryBlockAndCompletes) {
  const std::string content = "0123456789";
  LocalFile s(content);
  // Access and modification time, as seconds and microseconds: the 250000 µs must appear as .250
  // in modified_at, written in UTC.
  struct timeval times[2] = {{1714554000, 250000}, {1714554000, 250000}};
  ASSERT_EQ(::utimes(s.file.c_str(), times), 0);
  // Ten bytes in blocks of 4 make pieces of 4, 4 and 2 bytes, hence three stored() answers between
  // the opening and the completion.
  s.f.transport->api = {opened(4, 1), stored(), stored(), stored(), node()};
  auto result = s.run();
  ASSERT_TRUE(result.ok()) << result.error().display();

  auto sent = s.sent();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].url, std::string(kBase) + "uploads");
  EXPECT_FALSE(sent[0].header("If-Match"));
  auto body = nlohmann::json::parse(sent[0].body);
  EXPECT_EQ(body, nlohmann::json::parse(R"({"parent_id":"root","name":"notes.txt","size":10,
      "modified_at":"2024-05-01T09:00:00.250+00:00","client_upload_key":"key-1",
      "on_conflict":"rename"})"));
  const char* offsets[] = {"0", "4", "8"};
  const char* pieces[] = {"0123", "4567", "89"};
  // sent[0] is the opening request, so block i is at 1 + i.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(sent[1 + i].method, "PUT");
    EXPECT_EQ(sent[1 + i].url, std::string(kBase) + "uploads/up-1/blocks/" + offsets[i]);
    EXPECT_EQ(sent[1 + i].body, pieces[i]);
  }
  EXPECT_EQ(sent[4].method, "POST");
  EXPECT_EQ(sent[4].url, std::string(kBase) + "uploads/up-1/complete");
  EXPECT_EQ(nlohmann::json::parse(sent[4].body), nlohmann::json({{"sha256", sha_of(content)}}));
  EXPECT_EQ(sent[4].timeout, std::chrono::milliseconds(600 * 1000));

  EXPECT_EQ(result->node.id, "n9");
  EXPECT_EQ(result->upload_id, "up-1");
  EXPECT_EQ(result->sha256, sha_of(content));
  EXPECT_EQ(result->sent_bytes, 10u);
  EXPECT_EQ(result->reused_bytes, 0u);
  EXPECT_EQ(result->blocks_sent, 3u);
}

TEST(UploadFile, NewVersionTargetSendsIfMatchAndItsOwnName) {
  LocalFile s("abc");
  s.f.transport->api = {opened(4, 1), stored(), node()};
  UploadTarget t;
  t.node_id = "n9";
  // Differs from the local notes.txt, to show that a name in the target wins over the file's.
  t.name = "renamed.txt";
  t.if_match = "\"n9:1\"";
  t.on_conflict = api::OnConflict::NewVersion;
  ASSERT_TRUE(s.run(t).ok());
  auto open = s.sent().at(0);
  EXPECT_EQ(open.header("If-Match"), "\"n9:1\"");
  auto body = nlohmann::json::parse(open.body);
  EXPECT_EQ(body["node_id"], "n9");
  EXPECT_EQ(body["name"], "renamed.txt");
  EXPECT_EQ(body["on_conflict"], "new_version");
  EXPECT_FALSE(body.contains("parent_id"));
}

TEST(UploadFile, ResumeSendsOnlyWhatTheServerLacks) {
  const std::string content = "0123456789";
  LocalFile s(content);
  // Block [0,4) is held; [4,8) spans two adjacent ranges and is sent again;
  // [8,10) is held.
  s.f.transport->api = {
      opened(
          4, 1,
          R"([{"start":0,"end":4},{"start":4,"end":6},{"start":6,"end":8},{"start":8,"end":10}])"),
      stored(), node()};
  // One block of 4 bytes is sent, while the held blocks of 4 and 2 bytes make up the 6 reused
  // ones.
  auto result = s.run();
  ASSERT_TRUE(result.ok()) << result.error().display();
  auto sent = s.sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].url, std::string(kBase) + "uploads/up-1/blocks/4");
  EXPECT_EQ(result->sha256, sha_of(content)) << "held blocks are still read for the hash";
  EXPECT_EQ(result->sent_bytes, 4u);
  EXPECT_EQ(result->reused_bytes, 6u);
  EXPECT_EQ(result->blocks_sent, 1u);
}

TEST(UploadFile, EverythingHeldSendsNoBlockButCompletes) {
  LocalFile s("0123456789");
  // A single range may hold several blocks: [0,10) covers [0,4), [4,8) and the short [8,10).
  s.f.transport->api = {opened(4, 2, R"([{"start":0,"end":10}])"), node()};
  auto result = s.run();
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(s.sent().size(), 2u);
  EXPECT_EQ(result->reused_bytes, 10u);
  EXPECT_EQ(result->blocks_sent, 0u);
}

TEST(UploadFile, EmptyFile) {
  LocalFile s("");
  // Zero bytes make zero blocks, so no stored() is queued, but the upload is still opened and
  // completed.
  s.f.transport->api = {opened(4, 1), node()};
  auto result = s.run();
  ASSERT_TRUE(result.ok());
  auto sent = s.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(sent[0].body)["size"], 0);
  EXPECT_EQ(nlohmann::json::parse(sent[1].body)["sha256"],
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(result->sent_bytes + result->reused_bytes + result->blocks_sent, 0u);
}

TEST(UploadFile, ZeroBlockSizeAndParallelAreOne) {
  LocalFile s("abc");
  // A block size of 0 is taken as 1, so "abc" goes out as three PUTs at offsets 0, 1 and 2;
  // sent[3] is the last of them.
  s.f.transport->api = {opened(0, 0), stored(), stored(), stored(), node()};
  auto result = s.run();
  ASSERT_TRUE(result.ok()) << result.error().display();
  EXPECT_EQ(result->blocks_sent, 3u);
  EXPECT_EQ(s.sent()[3].url, std::string(kBase) + "uploads/up-1/blocks/2");
}

TEST(UploadFile, BlockRejectedForItsChecksumIsSentAgainOnce) {
  LocalFile s("0123456789");
  // The PUTs are block 0, block 4 rejected, block 4 again, then block 8. blocks_sent stays at 3
  // because it counts blocks, not attempts.
  s.f.transport->api = {opened(4, 1), stored(), error_answer(422, "checksum_mismatch"),
                        stored(),     stored(), node()};
  auto result = s.run();
  ASSERT_TRUE(result.ok()) << result.error().display();
  auto sent = s.sent();
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[2].url, sent[3].url) << "the rejected block goes again";
  EXPECT_EQ(sent[2].body, sent[3].body);
  EXPECT_EQ(result->blocks_sent, 3u);
}

TEST(UploadFile, BlockThatGivesUpEndsTheUploadWithoutCompletion) {
  LocalFile s("0123456789");
  // The last two answers must stay unused. They are there so that an upload that wrongly went on
  // would succeed and be noticed. The four requests are the opening, block 0 and block 4 twice.
  s.f.transport->api = {opened(4, 1),
                        stored(),
                        error_answer(422, "checksum_mismatch"),
                        error_answer(422, "checksum_mismatch"),
                        stored(),
                        node()};
  auto result = s.run();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().detail().code, "checksum_mismatch");
  auto sent = s.sent();
  ASSERT_EQ(sent.size(), 4u) << "nothing more is read or sent";
  for (const auto& r : sent) EXPECT_EQ(r.url.find("complete"), std::string::npos);
}

TEST(UploadFile, CompletionRetriedOn503WithTheServersPause) {
  std::vector<std::string> lines;
  log::set_line_sink([&](std::string_view line) { lines.emplace_back(line); });
  LocalFile s("abc");
  // The server's pause is kept within 1 to 30 s: 0 becomes 1, 7 stays and 120 becomes 30, while a
  // missing value gives 5. The seven requests are the opening, one block and five completions.
  s.f.transport->api = {opened(4, 1), stored(),           busy(0), busy(7),
                        busy(120),    busy(std::nullopt), node()};
  auto result = s.run();
  // Taken off before the first ASSERT, which may leave the test while the sink still refers to
  // `lines`.
  log::set_line_sink({});
  ASSERT_TRUE(result.ok()) << result.error().display();
  using std::chrono::seconds;
  EXPECT_EQ(s.pauses->taken(), (std::vector<std::chrono::milliseconds>{seconds(1), seconds(7),
                                                                       seconds(30), seconds(5)}));
  EXPECT_EQ(s.sent().size(), 7u);
  // One line is logged per pause, so lines[1] belongs to the pause of 7 s.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[1].find("INFO bm_core::upload: сервер ещё сохраняет файл, повтор через 7 с "
                          "upload_id=up-1"),
            std::string::npos)
      << lines[1];
}

TEST(UploadFile, CompletionGivesUpAfterTheDeadline) {
  LocalFile s("abc");
  s.f.transport->api = {opened(4, 1), stored()};
  // More answers than can be used, so it is the clock and not an empty queue that ends the
  // retries. That clock moves only by the recorded pauses.
  for (int i = 0; i < 10; ++i) s.f.transport->api.push_back(busy(30));
  auto result = s.run();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().http_status(), 503);
  // Pauses start at 0, 30, 60 and 90 s; the answer at 120 s is not before the
  // deadline and is returned.
  EXPECT_EQ(s.pauses->taken().size(), 4u);
  // The opening and the one block, then completions at 0, 30, 60, 90 and 120 s.
  EXPECT_EQ(s.sent().size(), 2u + 5u);
}

TEST(UploadFile, Completion503WithoutEnvelopeIsNotRetried) {
  LocalFile s("abc");
  // Same status as busy(), but the body is not the JSON error envelope, so it ends as a network
  // error. The node() behind it would turn a retry into a success.
  s.f.transport->api = {opened(4, 1), stored(), test::status_answer(503, "busy"), node()};
  auto result = s.run();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), Kind::Network);
  EXPECT_EQ(result.error().text(), "сервер временно недоступен (HTTP 503)");
  EXPECT_TRUE(s.pauses->taken().empty());
}

TEST(UploadFile, FailuresBeforeAnyBlock) {
  {
    LocalFile s("abc");
    std::filesystem::path folder = s.dir.path() / "folder";
    std::filesystem::create_directory(folder);
    // Called without recorded pauses, since it fails before anything could be retried.
    auto result = test::run(upload_file(s.f.client, folder, "k", LocalFile::parent_target()));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), Kind::Message);
    EXPECT_EQ(result.error().text(), folder.string() + " — не файл");
    EXPECT_TRUE(s.sent().empty());
  }
  {
    LocalFile s("abc");
    auto result = test::run(
        upload_file(s.f.client, s.dir.path() / "missing", "k", LocalFile::parent_target()));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), Kind::Io);
  }
  {
    LocalFile s("abc");
    // The opening answer lacks upload_id; the error has to name the missing field.
    s.f.transport->api = {
        test::ok(R"({"block_size":4,"expires_at":"2030-01-01T00:00:00Z","parallel":1})")};
    auto result = s.run();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), Kind::Contract);
    EXPECT_NE(result.error().text().find("upload_id"), std::string::npos) << result.error().text();
  }
  {
    LocalFile s("abc");
    // Every field is present, but expires_at does not parse as a time, which also breaks the
    // contract.
    s.f.transport->api = {
        test::ok(R"({"upload_id":"u","block_size":4,"expires_at":"soon","parallel":1})")};
    auto result = s.run();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), Kind::Contract);
  }
  {
    LocalFile s("abc");
    // A refused opening reaches the caller with the server's own code.
    s.f.transport->api = {error_answer(409, "name_conflict")};
    auto result = s.run();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().detail().code, "name_conflict");
  }
}

TEST(UploadFile, APathWithANulOrAMissingFileIsRefusedNamingThePath) {
  {
    // "x" exists: a path cut at its NUL would upload it.
    LocalFile s("abc", "x");
    // The explicit length of 2 keeps the NUL; built from the bare literal, the string would end
    // before it and the path would simply be "x".
    std::string cut = (s.dir.path() / "x").string() + std::string("\0y", 2);
    auto result = test::run(
        upload_file(s.f.client, std::filesystem::path(cut), "k", LocalFile::parent_target()));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().display(), "путь содержит нулевой байт");
    EXPECT_TRUE(s.sent().empty());
  }
  {
    LocalFile s("abc");
    const auto missing = s.dir.path() / "missing.txt";
    auto result = test::run(upload_file(s.f.client, missing, "k", LocalFile::parent_target()));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().display(),
              "ввод-вывод: " + missing.string() + ": No such file or directory (os error 2)");
    EXPECT_TRUE(s.sent().empty());
  }
}

TEST(UploadFile, NameFromAPathThatIsNotUtf8) {
  // The byte 0xff never occurs in valid UTF-8, so it cannot go into JSON as it is; the name is
  // sent with U+FFFD (EF BF BD) in its place.
  LocalFile s("abc", "bad\xff.txt");
  s.f.transport->api = {opened(4, 1), stored(), node()};
  UploadTarget t;
  t.parent_id = "root";
  ASSERT_TRUE(s.run(t).ok());
  auto body = nlohmann::json::parse(s.sent().at(0).body);
  EXPECT_EQ(body["name"], "bad\xEF\xBF\xBD.txt");
  // A target that sets no conflict rule leaves the field out of the request.
  EXPECT_FALSE(body.contains("on_conflict"));
}

}  // namespace
}  // namespace bm::upload
