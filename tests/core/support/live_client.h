#pragma once

// A server client signed in to a running devserver, for the tests of the
// server calls: the devserver as a child process, a seeded scenario, a client
// over plain HTTP on 127.0.0.1 (no proxy), signed in by password with its
// device registered, and the control calls a test needs: the request log as
// the server saw it (raw targets, headers in order, body text), scripted
// answers and settings. Also the pieces of it for tests that hold several
// clients of one server: a client made, signed in and read.

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "client/api_client.h"
#include "core/support/client_fixture.h"
#include "core/support/devserver_fixture.h"

namespace bm::test {

class LiveClient {
 public:
  // Starts the server and seeds `scenario` (the devserver's default when
  // null). `sign_in` false leaves the client without tokens.
  explicit LiveClient(nlohmann::json scenario = nullptr, bool sign_in = true);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  client::ApiClient& client() { return *client_; }
  std::shared_ptr<client::ApiClient> shared_client() { return client_; }
  DevServer& server() { return server_; }
  // What the seeding made: "users", "storages", "nodes" (by path, "/" the root).
  const nlohmann::json& seeded() const { return seeded_; }
  std::string node_id(const std::string& path) const;
  const std::string& device_id() const { return device_id_; }

  // One control call (path under /_control); the answer's JSON, or null when
  // the exchange failed. Never fails the test by itself.
  nlohmann::json control(const std::string& method, const std::string& path,
                         const nlohmann::json& body = nullptr);
  // The request log since the last call, which empties it.
  std::vector<Logged> take_requests() { return server_.control().requests(); }
  // Queues a scripted answer (see the devserver's control.py for the keys).
  void script(const nlohmann::json& answer) { server_.control().script(answer); }
  void settings(const nlohmann::json& knobs) { control("POST", "/settings", knobs); }

 private:
  DevServer server_;
  std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
  std::shared_ptr<client::ApiClient> client_;
  nlohmann::json seeded_;
  std::string device_id_;
  std::string error_;
};

// The device id that sign_in gives a client.
inline constexpr const char* kDeviceId = "dev-test";

// A client of the server at `address`, unauthenticated, no proxy.
Result<std::shared_ptr<client::ApiClient>> make_client(const std::string& address);
// Signs `client` in with the password grant and gives it kDeviceId.
Status sign_in(client::ApiClient& client, const std::string& login, const std::string& password);
// The access token the client holds now.
std::string access_token(client::ApiClient& client);

// "Contract: ..." style short reading of a failed call, for table rows.
std::string kind_name(const CoreError& error);

}  // namespace bm::test
