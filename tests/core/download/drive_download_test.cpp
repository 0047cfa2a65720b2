// The verified download against the devserver: real Range answers and 416,
// and the content faults the server is scripted to make.

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <nlohmann/json.hpp>

#include "core/support/files.h"
#include "core/support/live_client.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "crypto/checksum.h"
#include "download/verified_download.h"
#include "encoding/base64.h"

namespace bm::download {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;
using Kind = CoreError::Kind;

// The rows below write this size out in their Range and Content-Range texts, such as "bytes
// 500-299999/300000", so they must change along with it.
constexpr size_t kSize = 300000;
// Scripts are matched by route, so the placeholder stays in the text and is not replaced by the
// node's id.
constexpr const char* kContentPath = "/api/client/v1/files/{node_id}/content";

std::string sha_of(const std::string& s) {
  uint8_t d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const uint8_t*>(s.data()), s.size(), d);
  return hex_lower(d);
}

// Builds one answer for the server to give instead of its own. The body travels as base64 because
// a JSON string cannot carry arbitrary bytes.
nlohmann::json script(uint16_t status, nlohmann::json headers, const std::string& body) {
  std::vector<uint8_t> bytes(body.begin(), body.end());
  return {{"path", kContentPath},
          {"method", "GET"},
          {"status", status},
          {"headers", std::move(headers)},
          {"body_base64", base64_encode(bytes)}};
}

// One download: the .part file found at the start, the scripted answers, and what must come out.
// An entry of ranges without a value stands for a request without a Range header, so the list also
// fixes the number of content requests. A part_after of 0 asks just that the file exists, for
// cases where its size is not predictable.
struct Row {
  const char* name;
  std::optional<std::string> part;
  std::vector<nlohmann::json> scripts;
  std::vector<std::optional<std::string>> ranges;  // Range of each content request
  std::optional<Kind> error;
  std::string text;  // "{dest}" stands for the destination
  uint64_t resumed_from = 0;
  std::optional<uint64_t> part_after;  // its size; none: absent
};

TEST(DriveDownload, AnswersAndFaultsOfARealServer) {
  test::LiveClient s(nlohmann::json{{"files", {{"doc.bin", {{"size", kSize}}}}}});
  ASSERT_TRUE(s.ok()) << s.error();
  const std::string node = s.node_id("doc.bin");
  // Must give the same bytes that the server makes for a file of this size, as downloads are
  // compared with it.
  const std::string full = bm::test::seeded_content(kSize);
  const std::string sha = sha_of(full);
  const std::string head = full.substr(0, 1000);

  std::vector<Row> rows;
  rows.push_back(
      {"whole file", std::nullopt, {}, {std::nullopt}, std::nullopt, "", 0, std::nullopt});
  // 1000 bytes are already there, so the request starts at offset 1000, the first missing byte.
  // There is no script: the server answers the range itself.
  rows.push_back(
      {"resume from a .part", head, {}, {"bytes=1000-"}, std::nullopt, "", 1000, std::nullopt});
  // Nothing lies past offset 300000, so the range cannot be met. The old .part is given up and a
  // second request without Range starts from zero, hence resumed_from 0.
  rows.push_back({"a .part as long as the file: 416, then the whole file",
                  full,
                  {},
                  {"bytes=300000-", std::nullopt},
                  std::nullopt,
                  "",
                  0,
                  std::nullopt});
  // The server's real answer is passed on and cut after 100000 bytes. How many of them reach the
  // disk before the break is not fixed, so just the existence of the .part is checked.
  rows.push_back({"a body cut off mid-way keeps the .part",
                  std::nullopt,
                  {{{"path", kContentPath}, {"pass", true}, {"truncate_after", 100000}}},
                  {std::nullopt},
                  Kind::Network,
                  "",
                  0,
                  0});
  // After a checksum mismatch the .part must go: resuming from it would keep the wrong bytes and
  // fail again.
  rows.push_back({"wrong SHA-256",
                  std::nullopt,
                  {script(200, {{"x-bm-sha256", sha_of("other")}}, full)},
                  {std::nullopt},
                  Kind::Checksum,
                  "SHA-256 файла {dest}",
                  0,
                  std::nullopt});
  rows.push_back({"wrong CRC-32",
                  std::nullopt,
                  {script(200, {{"x-bm-crc32", "deadbeef"}}, full)},
                  {std::nullopt},
                  Kind::Checksum,
                  "CRC32 файла {dest}",
                  0,
                  std::nullopt});
  // An unreadable checksum says nothing against the bytes, so this is a Contract error and not a
  // Checksum one, and the complete .part of 300000 bytes stays.
  rows.push_back({"CRC-32 that is not hex",
                  std::nullopt,
                  {script(200, {{"x-bm-crc32", "zz"}}, full)},
                  {std::nullopt},
                  Kind::Contract,
                  "CRC32 не hex: zz",
                  0,
                  kSize});
  // A 200 carries the file from its start, so the 1000 bytes on disk are replaced, not added to.
  // One request is enough, and nothing counts as resumed.
  rows.push_back({"Range ignored: the whole file again with 200",
                  head,
                  {script(200, {{"x-bm-sha256", sha}}, full)},
                  {"bytes=1000-"},
                  std::nullopt,
                  "",
                  0,
                  std::nullopt});
  // The answer starts at 500 where 1000 was asked for. Appending it would repeat 500 bytes, so the
  // download starts over without Range, and that second request gets the server's own answer.
  rows.push_back({"a 206 that starts elsewhere: the whole file instead",
                  head,
                  {script(206, {{"x-bm-sha256", sha}, {"Content-Range", "bytes 500-299999/300000"}},
                          full.substr(500))},
                  {"bytes=1000-", std::nullopt},
                  std::nullopt,
                  "",
                  0,
                  std::nullopt});
  {
    // The server announces the whole length, sends 5 bytes and hangs up.
    auto short_body =
        script(200, {{"x-bm-sha256", sha}, {"Content-Length", "300000"}}, full.substr(0, 5));
    short_body["close"] = true;
    rows.push_back({"a short body with Content-Length",
                    std::nullopt,
                    {short_body},
                    {std::nullopt},
                    Kind::Network,
                    "",
                    0,
                    0});
  }
  // A status that is neither content nor a known refusal ends the attempt but leaves the .part at
  // its 1000 bytes for a later resume.
  rows.push_back({"unexpected status",
                  head,
                  {script(204, nlohmann::json::array(), "")},
                  {"bytes=1000-"},
                  Kind::Contract,
                  "неожиданный статус содержимого: 204",
                  0,
                  1000});

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const auto dest = dir.path() / "doc.bin";
    const auto part = dir.path() / "doc.bin.part";
    // An older file at the destination shows whether a failed download left it alone and a good
    // one replaced it.
    write_file(dest, "old");
    if (row.part) write_file(part, *row.part);
    // Drops scripts that an earlier row may have left unused; they would answer this row's
    // requests.
    s.control("DELETE", "/script");
    for (const auto& sc : row.scripts) {
      nlohmann::json headers = sc.value("headers", nlohmann::json::array());
      nlohmann::json pairs = nlohmann::json::array();
      // The server takes headers as a list of name and value pairs, while the rows write them as
      // an object. A list, or a script without headers, is passed on unchanged.
      for (auto it = headers.begin(); headers.is_object() && it != headers.end(); ++it) {
        pairs.push_back({it.key(), it.value()});
      }
      nlohmann::json queued = sc;
      if (headers.is_object()) queued["headers"] = pairs;
      auto r = s.server().control().send("POST", "/script", queued);
      ASSERT_EQ(r.status, 200) << r.body;
    }
    // Empties the request log, so that the ranges collected below belong to this download alone.
    s.take_requests();

    auto result = test::run(download_verified(s.shared_client(), node, std::nullopt, dest));

    std::vector<std::optional<std::string>> ranges;
    for (const auto& e : s.take_requests()) {
      // Requests to other addresses are skipped, since the rows describe content requests only.
      if (e.target.find("/content") == std::string::npos) continue;
      std::optional<std::string> range;
      for (const auto& h : e.headers) {
        if (h.name == "Range") range = h.value;
      }
      ranges.push_back(range);
    }
    EXPECT_EQ(ranges, row.ranges);
    if (row.error) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().kind(), *row.error) << result.error().display();
      if (!row.text.empty()) {
        std::string text = row.text;
        // The folder is a new one for each row, so the path is filled in here; "{dest}" is 6
        // characters long.
        if (auto at = text.find("{dest}"); at != std::string::npos)
          text.replace(at, 6, dest.string());
        EXPECT_EQ(result.error().text(), text);
      }
      // A failed download must not touch the file that was there before.
      EXPECT_EQ(read_file(dest), "old");
    } else {
      ASSERT_TRUE(result.ok()) << result.error().display();
      EXPECT_EQ(result->resumed_from, row.resumed_from);
      // Holds for resumed downloads as well: the hash covers the whole file, including the bytes
      // from the earlier .part.
      EXPECT_EQ(result->verified, Verification::Sha256);
      // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 300000-byte strings on
      // failure.
      EXPECT_TRUE(read_file(dest) == full);
    }
    // On success the .part must be gone; after an error it depends on whether its bytes can still
    // be of use.
    EXPECT_EQ(std::filesystem::exists(part), row.part_after.has_value());
    if (row.part_after && *row.part_after > 0) {
      EXPECT_EQ(std::filesystem::file_size(part), *row.part_after);
    }
  }
}

}  // namespace
}  // namespace bm::download
