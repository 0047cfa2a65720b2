/*
 * Checks the text of a diagnostics report and then its upload to a live test server. The upload
 * tests compare two views of one sending: the report as the server stored it and the raw request
 * body from its log. Together they show which keys are sent, that mail addresses and tokens are
 * replaced beforehand, and that a client without a login sends nothing.
 */
#include "diagnostics/diagnostics_report.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/support/client_fixture.h"
#include "core/support/diagnostics_live.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "diagnostics/redact.h"
#include "version/version.h"

namespace bm::diagnostics {
namespace {

using test::run;
using test::TempDir;

// One check of each status. Only the fixed one carries a fixed_by, so the golden text also shows
// that the key is left out of the others.
CheckList sample_checks() {
  return {DoctorCheck::ok("network", "Сервер 127.0.0.1:1 отвечает"),
          DoctorCheck::fixed("token", "Токен истекал и обновлён; вход: Анна", "refresh"),
          DoctorCheck::fail("disk_encryption", "Диск не зашифрован")};
}

// Compares text and not parsed JSON, so the order of the keys is part of what is pinned.
TEST(DiagnosticsReport, GoldenJson) {
  auto report = DiagnosticsReport::make(sample_checks(), api::Platform::Aurora);
  std::string head =
      std::string(R"({"app_version":")") + std::string(app_version()) +
      R"(","platform":"aurora","os_version":")" + std::string(platform_string()) +
      R"(","checks":[{"id":"network","status":"ok","message":"Сервер 127.0.0.1:1 отвечает"},)"
      R"({"id":"token","status":"fixed","message":"Токен истекал и обновлён; вход: Анна","fixed_by":"refresh"},)"
      R"({"id":"disk_encryption","status":"fail","message":"Диск не зашифрован"}])";
  // While unset, queue and log_tail are absent from the text, not written as null.
  EXPECT_EQ(report.to_json(), head + "}");
  report.queue = QueueInfo{3, 40};
  report.log_tail = std::vector<std::string>{"a", "b"};
  EXPECT_EQ(report.to_json(),
            head + R"(,"queue":{"uploads_pending":3,"oldest_pending_s":40},"log_tail":["a","b"]})");
}

class DiagnosticsUpload : public ::testing::Test {
 protected:
  // One server is started for the whole suite and shared by its tests; each test asks it for a
  // client with fresh().
  static void SetUpTestSuite() { server_ = new bm::test::DiagnosticsServer(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static bm::test::DiagnosticsServer& server() { return *server_; }

 private:
  static inline bm::test::DiagnosticsServer* server_ = nullptr;
};

TEST_F(DiagnosticsUpload, WithoutLogsOnlyTheFourKeys) {
  ASSERT_TRUE(server().ok()) << server().error();
  auto client = server().fresh();
  ASSERT_TRUE(client) << server().error();
  TempDir dir;
  // The logs folder was never created, so there are no log lines to send and the report has to go
  // without a log_tail.
  auto sent =
      run(send_diagnostics(*client, sample_checks(), api::Platform::Aurora, dir.path() / "logs"));
  ASSERT_TRUE(sent.ok()) << sent.error().display();
  auto kept = server().control("GET", "/reports", nullptr)["diagnostics"];
  ASSERT_EQ(kept.size(), 1u);
  auto report = kept[0]["report"];
  std::vector<std::string> keys;
  for (auto it = report.begin(); it != report.end(); ++it) keys.push_back(it.key());
  // The parsed object lists its keys alphabetically, whatever their order in the body. The order
  // sent is checked below on the raw text.
  EXPECT_EQ(keys, (std::vector<std::string>{"app_version", "checks", "os_version", "platform"}));
  EXPECT_EQ(kept[0]["device"], server().device_id());
  // The body is the report's own text, in its key order.
  auto log = server().take_requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].target, "/api/client/v1/diagnostics");
  EXPECT_EQ(log[0].body, DiagnosticsReport::make(sample_checks(), api::Platform::Aurora).to_json());
}

// A check's message is sent as the support report shows it: an address in it
// never leaves the device.
TEST_F(DiagnosticsUpload, CheckMessagesTravelRedacted) {
  ASSERT_TRUE(server().ok()) << server().error();
  auto client = server().fresh();
  ASSERT_TRUE(client) << server().error();
  TempDir dir;
  const CheckList checks{DoctorCheck::ok("login", "Вход действует: anna@acme.example")};
  auto sent = run(send_diagnostics(*client, checks, api::Platform::Aurora, dir.path()));
  ASSERT_TRUE(sent.ok()) << sent.error().display();
  auto log = server().take_requests();
  ASSERT_EQ(log.size(), 1u);
  // The raw body is searched because it is what left the device; the stored report alone would not
  // show an address sent elsewhere in it.
  EXPECT_EQ(log[0].body.find("anna@acme.example"), std::string::npos) << log[0].body;
  auto kept = server().control("GET", "/reports", nullptr)["diagnostics"];
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(kept.back()["report"]["checks"][0]["message"].get<std::string>(),
            redact_secrets("Вход действует: anna@acme.example"));
  // Pins the redacted text itself. Without this the comparison above would also hold if
  // redact_secrets returned its input unchanged.
  EXPECT_EQ(redact_secrets("Вход действует: anna@acme.example"), "Вход действует: <почта>");
}

// A real token of the server, written into the log, never leaves the
// device.
TEST_F(DiagnosticsUpload, TheLogTailTravelsRedacted) {
  ASSERT_TRUE(server().ok()) << server().error();
  auto client = server().fresh();
  ASSERT_TRUE(client) << server().error();
  // The tokens come from the client's own session, so the redaction is tried on the form the
  // server really issues.
  auto tokens = run(client->tokens());
  ASSERT_TRUE(tokens.has_value());
  TempDir dir;
  {
    // The inner block closes the stream, and so flushes the lines, before the upload reads the
    // folder.
    std::ofstream log(dir.path() / "service.log");
    log << "INFO bm_core::client: запрос access=" << tokens->set.access_token << "\n";
    log << "INFO bm_core::client: обновление " << tokens->set.refresh_token << " ok\n";
    // The blank line does not reach the report: three lines are written and two are expected.
    log << "\n";
  }
  auto sent = run(send_diagnostics(*client, {}, api::Platform::Aurora, dir.path()));
  ASSERT_TRUE(sent.ok()) << sent.error().display();
  auto kept = server().control("GET", "/reports", nullptr)["diagnostics"];
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["report"]["log_tail"],
            // The whole word holds the token, so the whole word goes.
            nlohmann::json({"INFO bm_core::client: запрос <токен>",
                            "INFO bm_core::client: обновление <токен> ok"}));
  // The list above covers only log_tail; this search covers the whole body, for both tokens.
  std::string body = server().take_requests()[0].body;
  EXPECT_EQ(body.find(tokens->set.access_token), std::string::npos);
  EXPECT_EQ(body.find(tokens->set.refresh_token), std::string::npos);
}

TEST_F(DiagnosticsUpload, AFailedUploadIsTheClientsError) {
  ASSERT_TRUE(server().ok()) << server().error();
  // With false the client has no login. The upload must then fail with NotLoggedIn before any
  // request is made, which the empty request log confirms.
  auto client = server().fresh(false);
  ASSERT_TRUE(client) << server().error();
  TempDir dir;
  auto sent = run(send_diagnostics(*client, {}, api::Platform::Aurora, dir.path()));
  ASSERT_FALSE(sent.ok());
  EXPECT_EQ(sent.error().kind(), CoreError::Kind::NotLoggedIn);
  EXPECT_TRUE(server().take_requests().empty());
}

}  // namespace
}  // namespace bm::diagnostics
