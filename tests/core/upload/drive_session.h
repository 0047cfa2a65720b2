#pragma once

// A signed-in client against the devserver, and plain blocking calls to the
// server's control API for the transfer tests (seeding, settings, scripted
// answers, the request log).

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "api/token.h"
#include "client/api_client.h"
#include "core/client/client_support.h"
#include "core/support/devserver_fixture.h"
#include "core/support/loopback_http.h"
#include "json/codec.h"
#include "transport/transport_config.h"

namespace bm::transfer_test {

struct Reply {
  int status = 0;
  std::string body;
  nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// One exchange with the devserver outside the client under test; the body
// always goes out as JSON. Status 0 when the exchange failed.
inline Reply http_call(int port, const std::string& method, const std::string& target,
                       const std::string& body = {}, const std::string& extra_headers = {}) {
  auto answer = test::loopback_http(port, method, target, body, extra_headers);
  return Reply{answer.status, std::move(answer.body)};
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
