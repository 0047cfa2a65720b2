/*
 * Runs upload_block against scripted answers and checks how many PUTs it sends, how long it pauses
 * between them and what it returns. Each table row queues one answer per expected PUT in a new
 * Fixture, so the order of the answers is the order of the attempts. Pauses go to a PauseLog,
 * which records them without waiting. Separate tests cover the range check and the fixed width of
 * the checksum header.
 */
#include "upload/upload_block.h"

#include <gtest/gtest.h>

#include "core/support/client_fixture.h"
#include "core/support/run.h"
#include "core/upload/pause_log.h"
#include "crypto/checksum.h"
#include "log/log.h"

namespace bm::upload {
namespace {

using std::chrono::milliseconds;
using test::Answer;
using test::error_answer;
using test::Fixture;
using Kind = CoreError::Kind;

// `received` is spliced in as raw JSON, so callers pass the text of an array.
Answer conflict(const std::string& received) {
  return {409, R"({"error":{"code":"conflict","message":"m","received":)" + received + "}}"};
}
Answer broken() {
  Answer a;
  a.network_failure = true;
  return a;
}

TEST(RangesCover, OneRangeMustHoldTheWholeBlock) {
  using R = std::vector<api::ByteRange>;
  // Ranges include their start and exclude their end: {0, 4} is exactly the bytes 0 to 3.
  EXPECT_FALSE(ranges_cover(0, 4, R{}));
  EXPECT_TRUE(ranges_cover(0, 4, R{{0, 4}}));
  EXPECT_TRUE(ranges_cover(4, 8, R{{0, 2}, {3, 9}}));
  EXPECT_FALSE(ranges_cover(4, 8, R{{4, 6}, {6, 8}})) << "adjacent ranges are not merged";
  EXPECT_FALSE(ranges_cover(4, 8, R{{5, 8}}));
  EXPECT_FALSE(ranges_cover(4, 8, R{{4, 7}}));
  EXPECT_TRUE(ranges_cover(4, 4, R{{4, 4}}));
}

// One scenario: the answers in the order they are given out, then the number of PUTs, the pauses
// and the result they must lead to. An empty code is not compared.
struct Row {
  const char* name;
  std::vector<Answer> answers;
  size_t puts;
  std::vector<milliseconds> pauses;
  std::optional<Kind> error;  // none: the block length comes back
  std::string code;           // of an Api error
};

// Pauses that grow by one unit per retry: ramp(3, 500) is 500, 1000 and 1500 ms.
std::vector<milliseconds> ramp(int n, int unit) {
  std::vector<milliseconds> out;
  for (int i = 1; i <= n; ++i) out.push_back(milliseconds(i * unit));
  return out;
}

std::vector<Row> rows() {
  // This range does not contain the block at 8388608, yet the rows that end with this answer
  // succeed: a 200 is not checked for covering the block.
  const Answer ok = test::ok(R"({"received":[{"start":0,"end":8}]})");
  std::vector<Row> r;
  r.push_back({"accepted at once", {ok}, 1, {}, std::nullopt, ""});
  r.push_back({"checksum mismatch once: resent at once",
               {error_answer(422, "checksum_mismatch"), ok},
               2,
               {},
               std::nullopt,
               ""});
  r.push_back({"checksum mismatch twice: the second is the error",
               {error_answer(422, "checksum_mismatch"), error_answer(422, "checksum_mismatch")},
               2,
               {},
               Kind::Api,
               "checksum_mismatch"});
  // The 8-byte block is [8388608, 8388616), which lies inside the second range, so the conflict
  // counts as success and nothing is resent.
  r.push_back({"409 whose received holds the block",
               {conflict(R"([{"start":0,"end":4},{"start":8388600,"end":8388616}])")},
               1,
               {},
               std::nullopt,
               ""});
  r.push_back(
      {"409 with two adjacent ranges is paced and resent",
       {conflict(R"([{"start":8388608,"end":8388612},{"start":8388612,"end":8388616}])"), ok},
       2,
       ramp(1, 250),
       std::nullopt,
       ""});
  {
    // Twenty retries pause for 250, 500 and so on up to 5000 ms, 52.5 s in total, which only the
    // fake clock makes practical. The 21st conflict is returned.
    std::vector<Answer> many(21, conflict("[]"));
    r.push_back({"the 21st 409 is the error", many, 21, ramp(20, 250), Kind::Api, "conflict"});
  }
  r.push_back({"four broken connections",
               {broken(), broken(), broken(), broken()},
               4,
               ramp(3, 500),
               Kind::Network,
               ""});
  r.push_back({"5xx without the envelope is retried like a broken connection",
               {test::status_answer(502, "bad gateway"), ok},
               2,
               ramp(1, 500),
               std::nullopt,
               ""});
  // The first conflict pauses 250 ms, the first broken connection 500 ms, the checksum mismatch
  // not at all. The last 500 ms is the second conflict's 2 × 250, so the failures in between did
  // not advance its counter.
  r.push_back(
      {"counters are separate",
       {conflict("[]"), broken(), error_answer(422, "checksum_mismatch"), conflict("[]"), ok},
       5,
       {milliseconds(250), milliseconds(500), milliseconds(500)},
       std::nullopt,
       ""});
  r.push_back(
      {"a body that is not JSON fails at once", {test::ok("stored")}, 1, {}, Kind::Contract, ""});
  r.push_back({"an empty body fails at once", {test::ok("")}, 1, {}, Kind::Contract, ""});
  r.push_back({"another error is returned at once",
               {error_answer(403, "forbidden")},
               1,
               {},
               Kind::Api,
               "forbidden"});
  return r;
}

TEST(UploadBlock, RetriesAndTheirPauses) {
  std::vector<std::string> warnings;
  std::mutex warnings_mutex;
  log::set_line_sink([&](std::string_view line) {
    std::lock_guard g(warnings_mutex);
    warnings.emplace_back(line);
  });
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.name);
    {
      std::lock_guard g(warnings_mutex);
      warnings.clear();
    }
    Fixture f;
    f.sign_in(3600);
    for (const auto& a : row.answers) f.transport->api.push_back(a);
    auto pauses = std::make_shared<test::PauseLog>();
    auto data =
        std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
    auto result = test::run(upload_block(f.client, "up-1", 8388608, data, test::recorded(pauses)));

    auto sent = f.transport->api_requests();
    ASSERT_EQ(sent.size(), row.puts);
    for (const auto& s : sent) {
      EXPECT_EQ(s.method, "PUT");
      EXPECT_EQ(s.url, "https://drive.example/api/client/v1/uploads/up-1/blocks/8388608");
      EXPECT_EQ(s.header("x-bm-crc32"), "3fca88c5");
      EXPECT_EQ(s.body, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
      EXPECT_EQ(s.timeout, std::chrono::milliseconds(3600 * 1000));
    }
    EXPECT_EQ(pauses->taken(), row.pauses);
    if (row.error) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().kind(), *row.error);
      if (!row.code.empty()) {
        EXPECT_EQ(result.error().detail().code, row.code);
      }
    } else {
      ASSERT_TRUE(result.ok()) << result.error().display();
      EXPECT_EQ(result.value(), 8u);
    }
    // Four attempts give three warnings, because a line is logged for a retry and the fourth
    // failure is returned instead.
    if (std::string(row.name) == "four broken connections") {
      std::lock_guard g(warnings_mutex);
      ASSERT_EQ(warnings.size(), 3u);
      for (int i = 0; i < 3; ++i) {
        EXPECT_NE(warnings[i].find(
                      "WARN bm_core::upload: повтор блока после сбоя сети offset=8388608 attempt=" +
                      std::to_string(i + 1) + " msg=сеть: "),
                  std::string::npos)
            << warnings[i];
      }
    }
  }
  log::set_line_sink({});
}

TEST(UploadBlock, CrcHeaderKeepsLeadingZeros) {
  // A one-byte block whose CRC-32 needs fewer than 8 digits.
  std::vector<uint8_t> bytes{0};
  // Looks for a byte whose CRC-32 has a zero top hex digit, the case where unpadded printing would
  // drop a character. The check after the loop catches a search that found none.
  for (int b = 0; b < 256; ++b) {
    bytes[0] = static_cast<uint8_t>(b);
    if ((crypto::crc32_of(bytes) >> 28) == 0) break;
  }
  ASSERT_EQ(crypto::crc32_of(bytes) >> 28, 0u);
  Fixture f;
  f.sign_in(3600);
  // An object without "received" is enough for a 200 to be accepted.
  f.transport->api.push_back(test::ok("{}"));
  auto data = std::make_shared<const std::vector<uint8_t>>(bytes);
  auto result = test::run(upload_block(f.client, "u", 0, data));
  ASSERT_TRUE(result.ok());
  auto crc = f.transport->api_requests().at(0).header("x-bm-crc32");
  ASSERT_TRUE(crc);
  EXPECT_EQ(crc->size(), 8u);
  EXPECT_EQ(crc->front(), '0');
}

}  // namespace
}  // namespace bm::upload
