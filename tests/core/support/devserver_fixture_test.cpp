#include "core/support/devserver_fixture.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>

namespace {

struct Answer {
  int status = 0;
  std::string head;
  std::string body;
};

// One HTTP/1.1 request over a blocking socket; the connection is closed by
// asking for it, so the answer ends where the stream ends.
bool http_get(int port, const std::string& target, Answer& out) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  std::string request = "GET " + target +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (::send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
    ::close(fd);
    return false;
  }
  std::string data;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) data.append(buf, static_cast<size_t>(n));
  ::close(fd);
  auto end = data.find("\r\n\r\n");
  if (n < 0 || end == std::string::npos || data.compare(0, 9, "HTTP/1.1 ") != 0) return false;
  out.status = std::stoi(data.substr(9, 3));
  out.head = data.substr(0, end);
  out.body = data.substr(end + 4);
  return true;
}

TEST(DevServerFixture, ServesServerInfoOverPlainHttp) {
  bm::test::DevServer server;
  ASSERT_TRUE(server.ok()) << server.error();
  EXPECT_GT(server.http_port(), 0);
  EXPECT_GT(server.https_port(), 0);
  EXPECT_NE(server.http_port(), server.https_port());
  EXPECT_EQ(::access(server.ca_path().c_str(), R_OK), 0) << server.ca_path();
  EXPECT_EQ(server.control_url(), server.http_url() + "/_control");

  Answer answer;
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

  const std::string folder = server.ca_path().substr(0, server.ca_path().rfind('/'));
  EXPECT_EQ(server.stop(), 0);
  EXPECT_NE(::access(folder.c_str(), F_OK), 0) << "temporary folder left behind: " << folder;
}

TEST(DevServerFixture, ReportsAMissingSourceFolder) {
  const char* saved = std::getenv("BM_SOURCE_DIR");
  std::string keep = saved ? saved : "";
  ::setenv("BM_SOURCE_DIR", "/nonexistent-source", 1);
  {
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
