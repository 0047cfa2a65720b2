#pragma once

// The scenario of the operation tests: one devserver per test suite, seeded
// afresh for each test with two users and what they share, and a client
// signed in as each.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "client/api_client.h"
#include "core/support/devserver_fixture.h"
#include "core/support/live_client.h"

namespace bm::test {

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

  static DevServer& server() { return *server_; }
  static Control control() { return server_->control(); }

  std::shared_ptr<client::ApiClient> client;       // signed in as "user"
  std::shared_ptr<client::ApiClient> peer_client;  // signed in as "owner"
  Scenario ids;

 private:
  static inline DevServer* server_ = nullptr;
};

}  // namespace bm::test
