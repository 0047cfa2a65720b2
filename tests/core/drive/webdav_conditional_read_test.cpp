// Conditional reads through the local drive over the devserver: a download
// resumed with If-Range after the file changed gets the whole new file, not
// a range of it; If-Match, If-Unmodified-Since, If-None-Match (lists, weak
// tags, "*") and If-Modified-Since on GET and HEAD answer as HTTP says.

#include <gtest/gtest.h>

#include "core/support/drive_server.h"

namespace bm::drive {
namespace {

using test::Raw;
using test::S;

using LocalDriveConditionalRead = test::RawDrive;

TEST_F(LocalDriveConditionalRead, ARangeOfAnotherVersionGivesTheWholeFile) {
  const std::string file = S + "/docs/report.txt";
  Raw before = send("GET", file);
  ASSERT_EQ(before.status, 200);
  ASSERT_EQ(before.body, "old report");
  const std::string old_tag = header_of(before, "ETag");
  const std::string old_date = header_of(before, "Last-Modified");
  ASSERT_FALSE(old_tag.empty());
  ASSERT_FALSE(old_date.empty());

  // The file changes on the server (later, so its time differs as well)
  // between the first part of a download and its resumption.
  fx_->live().control("POST", "/clock", nlohmann::json{{"advance_s", 30}});
  ASSERT_EQ(send("PUT", file, "", "a brand new report").status, 204);
  fs_->clear_caches();
  Raw after = send("GET", file);
  ASSERT_EQ(after.status, 200);
  ASSERT_EQ(after.body, "a brand new report");
  const std::string new_tag = header_of(after, "ETag");
  const std::string new_date = header_of(after, "Last-Modified");
  ASSERT_NE(new_tag, old_tag);
  ASSERT_NE(new_date, old_date);
  // Resuming "old report" after its first 4 bytes with these bytes would
  // give "old nd new report": neither version.
  const std::string resume = "Range: bytes=4-\r\n";
  struct Row {
    std::string what, headers;
    int status;
    std::string body;
  } rows[] = {
      {"If-Range with the old tag", resume + "If-Range: " + old_tag + "\r\n", 200,
       "a brand new report"},
      {"If-Range with the old date", resume + "If-Range: " + old_date + "\r\n", 200,
       "a brand new report"},
      {"If-Range with the current tag", resume + "If-Range: " + new_tag + "\r\n", 206,
       "and new report"},
      {"If-Range with the current date", resume + "If-Range: " + new_date + "\r\n", 206,
       "and new report"},
      {"If-Range with the current tag made weak", resume + "If-Range: W/" + new_tag + "\r\n", 200,
       "a brand new report"},
      {"If-Range that is no tag nor date", resume + "If-Range: yesterday\r\n", 200,
       "a brand new report"},
      {"a Range alone", resume, 206, "and new report"},
      {"If-Match with the old tag", "If-Match: " + old_tag + "\r\n", 412, ""},
      {"If-Match with the current tag", "If-Match: " + new_tag + "\r\n", 200, "a brand new report"},
      {"If-Match with a list holding the current tag", "If-Match: \"other\", " + new_tag + "\r\n",
       200, "a brand new report"},
      {"If-Match with the current tag made weak", "If-Match: W/" + new_tag + "\r\n", 412, ""},
      {"If-Match *", "If-Match: *\r\n", 200, "a brand new report"},
      {"If-Unmodified-Since the old date", "If-Unmodified-Since: " + old_date + "\r\n", 412, ""},
      {"If-None-Match with the current tag", "If-None-Match: " + new_tag + "\r\n", 304, ""},
      {"If-None-Match with a list holding the current tag",
       "If-None-Match: " + old_tag + ", " + new_tag + "\r\n", 304, ""},
      {"If-None-Match with the current tag made weak", "If-None-Match: W/" + new_tag + "\r\n", 304,
       ""},
      {"If-None-Match *", "If-None-Match: *\r\n", 304, ""},
      {"If-None-Match with the old tag", "If-None-Match: " + old_tag + "\r\n", 200,
       "a brand new report"},
      {"If-Modified-Since the current date", "If-Modified-Since: " + new_date + "\r\n", 304, ""},
      {"If-Modified-Since the old date", "If-Modified-Since: " + old_date + "\r\n", 200,
       "a brand new report"},
      {"If-None-Match with the old tag before If-Modified-Since",
       "If-None-Match: " + old_tag + "\r\nIf-Modified-Since: " + new_date + "\r\n", 200,
       "a brand new report"},
      {"If-Match that does not read", "If-Match: nonsense\r\n", 400, ""},
  };
  for (const auto& row : rows) {
    Raw got = send("GET", file, row.headers);
    EXPECT_EQ(got.status, row.status) << row.what;
    EXPECT_EQ(got.body, row.body) << row.what;
    Raw head = send("HEAD", file, row.headers);
    EXPECT_EQ(head.status, row.status) << "HEAD, " << row.what;
    EXPECT_EQ(head.body, "") << "HEAD, " << row.what;
  }
  // A resumed download joined from both answers is the new file.
  Raw rest = send("GET", file, resume + "If-Range: " + old_tag + "\r\n");
  ASSERT_EQ(rest.status, 200);
  EXPECT_EQ(header_of(rest, "Content-Range"), "");
  EXPECT_EQ(header_of(rest, "ETag"), new_tag);
}

}  // namespace
}  // namespace bm::drive
