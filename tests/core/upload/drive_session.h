#pragma once

// A signed-in client against the devserver, and plain blocking calls to the
// server's control API for the transfer tests (seeding, settings, scripted
// answers, the request log).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "api/token.h"
#include "client/api_client.h"
#include "core/client/client_support.h"
#include "core/support/devserver_fixture.h"
#include "json/codec.h"
#include "transport/transport_config.h"

namespace bm::transfer_test {

struct Reply {
  int status = 0;
  std::string body;
  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// One HTTP/1.1 exchange over a blocking loopback socket, the connection
// closed by asking for it. Status 0 when the exchange failed.
inline Reply http_call(int port, const std::string& method, const std::string& target,
                       const std::string& body = {}, const std::string& extra_headers = {}) {
  Reply out;
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return out;
  timeval tv{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return out;
  }
  std::string request =
      method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
      extra_headers +
      "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body;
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
  if (end == std::string::npos || data.compare(0, 9, "HTTP/1.1 ") != 0) return out;
  out.status = std::stoi(data.substr(9, 3));
  out.body = data.substr(end + 4);
  return out;
}

// The devserver with one user, signed in: `client` holds its tokens.
struct DriveSession {
  test::DevServer server;
  std::shared_ptr<client::ApiClient> client;
  std::string access_token;
  std::string root_id;

  DriveSession() = default;

  // Seeds `scenario` and signs in; false (with `why`) when anything failed.
  bool start(const nlohmann::json& scenario, std::string& why) {
    if (!server.ok()) {
      why = server.error();
      return false;
    }
    auto seeded = control("POST", "/seed", scenario);
    if (seeded.status != 200) {
      why = "seed: " + seeded.body;
      return false;
    }
    seed = seeded.json();
    root_id = seed["nodes"]["/"].get<std::string>();
    auto token = http_call(
        server.http_port(), "POST", "/api/client/v1/auth/token",
        R"({"grant_type":"password","client_id":"izrrzbi-nts","login":"user","password":"password"})");
    if (token.status != 200) {
      why = "token: " + token.body;
      return false;
    }
    api::StoredTokens stored;
    json::Error error;
    if (!json::from_text(token.body, stored.set, error)) {
      why = "token answer: " + error.describe();
      return false;
    }
    access_token = stored.set.access_token;
    stored.obtained_at = Timestamp::now();
    client = make_client();
    client::test::run(client->load_tokens(stored));
    return true;
  }

  // Another client of the same sign-in (as a second process would hold).
  std::shared_ptr<client::ApiClient> make_client() {
    auto secrets = std::make_shared<client::test::MemorySecretStore>();
    transport::TransportConfig config;
    auto made = client::ApiClient::create(server.http_url(), api::Platform::Linux, secrets,
                                          client::test::kSecretKey, config);
    return std::move(made).value();
  }

  Reply control(const std::string& method, const std::string& path,
                const nlohmann::json& body = nullptr) {
    return http_call(server.http_port(), method, "/_control" + path,
                     body.is_null() ? std::string() : body.dump());
  }
  // The request log since it was last cleared, then cleared.
  nlohmann::json take_requests() {
    auto r = control("GET", "/requests?clear=1");
    return r.json()["requests"];
  }

  nlohmann::json seed;
};

// The block PUTs of a request log: the offset of each whose body had
// `length` bytes (a block cut off by a killed sender has fewer).
inline std::vector<uint64_t> whole_block_puts(const nlohmann::json& log, uint64_t length,
                                              uint64_t file_size) {
  std::vector<uint64_t> offsets;
  for (const auto& e : log) {
    const std::string target = e.value("target", "");
    auto at = target.find("/blocks/");
    if (e.value("method", "") != "PUT" || at == std::string::npos) continue;
    uint64_t offset = std::stoull(target.substr(at + 8));
    const uint64_t bytes = e.value("body_size", uint64_t{0});
    if (bytes == std::min(length, file_size - offset)) offsets.push_back(offset);
  }
  return offsets;
}

}  // namespace bm::transfer_test
