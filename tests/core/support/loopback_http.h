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

// A blocking connection to 127.0.0.1:`port` whose reads give up after
// `timeout_s`; -1 when none was made.
inline int loopback_connect(int port, int timeout_s = 60) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  timeval tv{timeout_s, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends what it can of `bytes`; whether all went (the server may answer and
// close before it has read everything).
inline bool send_all(int fd, const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// All that comes until the server closes (or resets, or the read times
// out); nothing when the reading failed before anything came.
inline std::optional<std::string> read_until_closed(int fd) {
  std::string data;
  char buf[65536];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) data.append(buf, static_cast<size_t>(n));
  if (n < 0 && data.empty()) return std::nullopt;
  return data;
}

// Sends `bytes` as they are over a new connection (then ends the sending
// side when `half_close`) and gives all that came back until the server
// closed (or reset the connection); nothing when no connection was made or
// the reading failed before anything came.
inline std::optional<std::string> loopback_exchange(int port, const std::string& bytes,
                                                    bool half_close = false, int timeout_s = 60) {
  int fd = loopback_connect(port, timeout_s);
  if (fd < 0) return std::nullopt;
  send_all(fd, bytes);
  if (half_close) ::shutdown(fd, SHUT_WR);
  auto data = read_until_closed(fd);
  ::close(fd);
  return data;
}

// `json_body`, when given, goes out with "Content-Type: application/json" and
// its Content-Length; `extra_headers` are whole "Name: value\r\n" lines.
inline LoopbackAnswer loopback_http(int port, const std::string& method, const std::string& target,
                                    const std::optional<std::string>& json_body = std::nullopt,
                                    const std::string& extra_headers = {}, int timeout_s = 60) {
  LoopbackAnswer out;
  std::string request = method + " " + target +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra_headers;
  if (json_body) {
    request +=
        "Content-Type: application/json\r\nContent-Length: " + std::to_string(json_body->size()) +
        "\r\n\r\n" + *json_body;
  } else {
    request += "\r\n";
  }
  auto got = loopback_exchange(port, request, false, timeout_s);
  if (!got) return out;
  const std::string& data = *got;
  auto end = data.find("\r\n\r\n");
  if (end == std::string::npos || data.compare(0, 9, "HTTP/1.1 ") != 0) return out;
  out.status = std::stoi(data.substr(9, 3));
  out.head = data.substr(0, end);
  out.body = data.substr(end + 4);
  return out;
}

}  // namespace bm::test
