#pragma once

// The drive server stand-in for the operation tests: one server per test
// suite, its control endpoint, a seeded scenario with two users and a client
// signed in as each, and the request log as the server saw it.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "client/api_client.h"
#include "core/client/client_support.h"
#include "core/support/devserver_fixture.h"
#include "transport/http_transport.h"

namespace bm::client::test {

// The device id the signed-in clients carry.
inline constexpr const char* kDeviceId = "dev-test";

// One request as the server's log keeps it.
struct Logged {
  std::string method;
  std::string target;  // raw, undecoded
  transport::HeaderList headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const {
    auto v = transport::find_header(headers, name);
    return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
  }
  size_t header_count(std::string_view name) const {
    return transport::count_headers(headers, name);
  }
};

// The server's control endpoint, reached over a transport of its own.
class Control {
 public:
  explicit Control(std::string base);
  // A control command; the answer's JSON (null when it is not JSON). A
  // status other than 2xx fails the current test.
  nlohmann::json call(const std::string& method, const std::string& path,
                      const nlohmann::json& body = nullptr);
  // Queues one scripted answer for requests of `method` to the raw `path`.
  void script(const std::string& method, const std::string& path, nlohmann::json answer);
  std::vector<Logged> requests(bool clear = true);
  void clear_requests() { call("DELETE", "/requests"); }

 private:
  std::string base_;
  std::shared_ptr<transport::HttpTransport> transport_;
};

// A client of the server at `address`, unauthenticated, no proxy.
std::shared_ptr<ApiClient> make_client(const std::string& address);
// Signs `client` in with the password grant and gives it kDeviceId.
void sign_in(ApiClient& client, const std::string& login, const std::string& password);
// The access token the client holds now.
std::string access_token(ApiClient& client);

// The ids of the seeded scenario and of what the fixture made in it.
struct Scenario {
  std::string me;            // user id of "user", whom `client` signs in as
  std::string peer;          // user id of "owner", whom `peer_client` signs in as
  std::string file;          // "docs/report.txt" in my storage
  std::string folder;        // "docs" in my storage
  std::string target;        // "archive" in my storage, a copy target
  std::string trashed;       // "old.txt", moved to the trash
  std::string peer_file;     // "shared.txt" in the peer's storage
  std::string tag;           // the tag "важное"
  std::string share_out;     // my file shared with the peer
  std::string share_in;      // the peer's file shared with me
  std::string link;          // a public link of my file
  std::string approval;      // the approval of a second link
  std::string comment;       // my comment on my file
  std::string ldap_group;    // the directory group "ldap-team"
  std::string ldap_share;    // my file shared with that group
  std::string counterparty;  // the counterparty "ООО Ромашка"
  std::string notification;  // a notification for me
  std::string conn;          // the external connection
};

// One server for every test of a suite deriving from this; each test starts
// from a freshly seeded scenario with both clients signed in.
class OpsServerTest : public ::testing::Test {
 public:
  static void SetUpTestSuite();
  static void TearDownTestSuite();

 protected:
  void SetUp() override;

  static bm::test::DevServer& server() { return *server_; }
  static Control& control() { return *control_; }

  std::shared_ptr<ApiClient> client;       // signed in as "user"
  std::shared_ptr<ApiClient> peer_client;  // signed in as "owner"
  Scenario ids;

 private:
  static inline bm::test::DevServer* server_ = nullptr;
  static inline Control* control_ = nullptr;
};

}  // namespace bm::client::test
