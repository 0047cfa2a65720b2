#pragma once

// One devserver shared by the tests of a suite, and a fresh signed-in client
// for each case: every fresh() seeds the default scenario again (users,
// sessions, devices, server information, policy and clock back to their
// start), signs in by password and registers a device. A devserver start
// costs most of a second; a fresh case costs a few requests.

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "client/api_client.h"
#include "core/support/client_fixture.h"
#include "core/support/devserver_fixture.h"
#include "core/support/files.h"
#include "core/support/run.h"
#include "core/support/temp_dir.h"
#include "transport/http_client.h"

namespace bm::test {

// What the devserver logged of one request.
struct DiagLogged {
  std::string method;
  std::string target;
  std::string body;
};

class DiagnosticsServer {
 public:
  DiagnosticsServer();

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  DevServer& server() { return server_; }

  // Seeds the default scenario and gives a client signed in to it with its
  // device registered (device id in `device_id`), or without tokens when
  // `sign_in` is false. Null (and error() set) when that fails.
  std::shared_ptr<client::ApiClient> fresh(bool sign_in = true);
  const std::string& device_id() const { return device_id_; }

  // One control call (path under /_control); the answer's JSON, or null.
  nlohmann::json control(const std::string& method, const std::string& path,
                         const nlohmann::json& body = nullptr);
  // The request log since the last call, which empties it.
  std::vector<DiagLogged> take_requests();

 private:
  DevServer server_;
  std::optional<transport::HttpClient> http_;
  std::string device_id_;
  std::string error_;
};

}  // namespace bm::test
