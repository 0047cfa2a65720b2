/*
 * Starts real devservers to check the fixture itself: one that serves, answers over plain HTTP and
 * cleans up when stopped, and one that cannot start because its source folder does not exist.
 * Requests go through the loopback helper, so a failure here points at the fixture or the
 * devserver.
 */
#include "core/support/devserver_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>

#include "core/support/loopback_http.h"

namespace {

// A GET without a body; the answer whole, or false when the exchange failed.
bool http_get(int port, const std::string& target, bm::test::LoopbackAnswer& out) {
  out = bm::test::loopback_http(port, "GET", target, std::nullopt, {}, 10);
  return out.status != 0;
}

TEST(DevServerFixture, ServesServerInfoOverPlainHttp) {
  bm::test::DevServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  EXPECT_GT(server.http_port(), 0);
  EXPECT_GT(server.https_port(), 0);
  EXPECT_NE(server.http_port(), server.https_port());
  EXPECT_EQ(::access(server.ca_path().c_str(), R_OK), 0) << server.ca_path();
  EXPECT_EQ(server.control_url(), server.http_url() + "/_control");

  bm::test::LoopbackAnswer answer;
  ASSERT_TRUE(http_get(server.http_port(), "/api/client/v1/server-info", answer));
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.head.find("Content-Length: " + std::to_string(answer.body.size())),
            std::string::npos)
      << answer.head;
  auto info = nlohmann::json::parse(answer.body, nullptr, false);
  ASSERT_TRUE(info.is_object()) << answer.body;
  EXPECT_TRUE(info["product"].is_string());
  EXPECT_TRUE(info["server_version"].is_string());

  ASSERT_TRUE(http_get(server.http_port(), "/api/client/v1/no-such-call", answer));
  EXPECT_EQ(answer.status, 404);
  auto error = nlohmann::json::parse(answer.body, nullptr, false);
  EXPECT_EQ(error["error"]["code"], "not_found") << answer.body;

  // The folder is the CA path up to its last slash, so "/tmp/x/ca.pem" gives "/tmp/x". It is
  // looked for only after stop(), since the running server still uses it.
  const std::string folder = server.ca_path().substr(0, server.ca_path().rfind('/'));
  EXPECT_EQ(server.stop(), 0);
  EXPECT_NE(::access(folder.c_str(), F_OK), 0) << "temporary folder left behind: " << folder;
}

TEST(DevServerFixture, ReportsAMissingSourceFolder) {
  const char* saved = std::getenv("BM_SOURCE_DIR");
  // Copied, because setenv may invalidate the pointer that getenv returned.
  std::string keep = saved ? saved : "";
  ::setenv("BM_SOURCE_DIR", "/nonexistent-source", 1);
  {
    // Where python3 is installed the spawn still succeeds; the error comes from the child ending
    // without printing its line.
    bm::test::DevServer server;
    EXPECT_FALSE(server.ok());
    EXPECT_FALSE(server.error().empty());
  }
  if (saved) {
    ::setenv("BM_SOURCE_DIR", keep.c_str(), 1);
  } else {
    ::unsetenv("BM_SOURCE_DIR");
  }
}

}  // namespace
