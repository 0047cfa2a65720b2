#pragma once

// A server client signed in to a running devserver, for the tests of the
// server calls: the devserver as a child process, a seeded scenario, a client
// over plain HTTP on 127.0.0.1 (no proxy), signed in by password with its
// device registered, and the control calls a test needs: the request log as
// the server saw it (raw targets, headers in order, body text), scripted
// answers and settings.

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "client/api_client.h"
#include "core/client/client_support.h"
#include "core/support/devserver_fixture.h"
#include "transport/http_client.h"

namespace bm::client::test {

// One request as the devserver logged it.
struct Logged {
  std::string method;
  std::string target;  // undecoded, as it came on the request line
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (any case), or none.
  std::optional<std::string> header(std::string_view name) const;
};

class LiveDrive {
 public:
  // Starts the server and seeds `scenario` (the devserver's default when
  // null). `sign_in` false leaves the client without tokens.
  explicit LiveDrive(nlohmann::json scenario = nullptr, bool sign_in = true);

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  ApiClient& client() { return *client_; }
  std::shared_ptr<ApiClient> shared_client() { return client_; }
  bm::test::DevServer& server() { return server_; }
  // What the seeding made: "users", "storages", "nodes" (by path).
  const nlohmann::json& seeded() const { return seeded_; }
  std::string node_id(const std::string& path) const;
  const std::string& device_id() const { return device_id_; }

  // One control call (path under /_control); the answer's JSON, or null when
  // the call failed.
  nlohmann::json control(const std::string& method, const std::string& path,
                         const nlohmann::json& body = nullptr);
  // The request log since the last call, which empties it.
  std::vector<Logged> take_requests();
  // Queues a scripted answer (see the devserver's control.py for the keys).
  void script(const nlohmann::json& answer);
  void settings(const nlohmann::json& knobs) { control("POST", "/settings", knobs); }

 private:
  bm::test::DevServer server_;
  std::optional<transport::HttpClient> control_http_;
  std::shared_ptr<MemorySecretStore> secrets_ = std::make_shared<MemorySecretStore>();
  std::shared_ptr<ApiClient> client_;
  nlohmann::json seeded_;
  std::string device_id_;
  std::string error_;
};

// "Contract: ..." style short reading of a failed call, for table rows.
std::string kind_name(const CoreError& error);

}  // namespace bm::client::test
