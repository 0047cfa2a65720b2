#pragma once

// One HTTP/1.1 exchange over a blocking socket to 127.0.0.1, the connection
// closed by asking for it, so the answer ends where the stream ends. For
// tests that must reach a server without the client under test.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace bm::test {

struct LoopbackAnswer {
  int status = 0;    // 0 when the exchange failed
  std::string head;  // the status line and headers, without the blank line
  std::string body;
};

// `json_body`, when given, goes out with "Content-Type: application/json" and
// its Content-Length; `extra_headers` are whole "Name: value\r\n" lines.
inline LoopbackAnswer loopback_http(int port, const std::string& method, const std::string& target,
                                    const std::optional<std::string>& json_body = std::nullopt,
                                    const std::string& extra_headers = {}, int timeout_s = 60) {
  LoopbackAnswer out;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return out;
  timeval tv{timeout_s, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return out;
  }
  std::string request = method + " " + target +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra_headers;
  if (json_body) {
    request +=
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(json_body->size()) +
        "\r\n\r\n" + *json_body;
  } else {
    request += "\r\n";
  }
  size_t sent = 0;
  while (sent < request.size()) {
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, 0);
    if (n <= 0) {
      ::close(fd);
      return out;
    }
    sent += static_cast<size_t>(n);
  }
  std::string data;
  char buf[65536];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) data.append(buf, static_cast<size_t>(n));
  ::close(fd);
  auto end = data.find("\r\n\r\n");
  if (n < 0 || end == std::string::npos || data.compare(0, 9, "HTTP/1.1 ") != 0) return out;
  out.status = std::stoi(data.substr(9, 3));
  out.head = data.substr(0, end);
  out.body = data.substr(end + 4);
  return out;
}

}  // namespace bm::test
