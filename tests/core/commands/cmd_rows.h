#pragma once

// The tables of the command-family tests: one row per command case, run in
// order on one started instance, each checked for what reached the server
// and for its reply text.

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/support/instance_fixture.h"

namespace bm::test {

// The reply text of an error: {"ok":false,"error":"<text>"} as the frame
// writes a Message error.
std::string message_reply(const std::string& text);

// The reply text of a success whose result is the JSON text `result`.
inline std::string ok_reply(const std::string& result) {
  return "{\"ok\":true,\"result\":" + result + "}";
}

// The prefix of the client API's paths on the devserver.
inline const std::string kApi = "/api/client/v1";

// One row of a family's table: the request, what reached the server (method
// and target, in order) and the reply text. In every text "{base}" stands for
// the devserver's address and "{/path}" for the id of the seeded node at that
// path ("{/}" the root). An empty `reply` skips the reply check (the row checks more itself).
struct Row {
  std::string name;
  nlohmann::json request;
  std::vector<std::string> sent;
  std::string reply;
  std::function<void(InstanceFixture&)> before = {};
  std::function<void(InstanceFixture&, const std::string& reply)> also = {};
};

// Replaces the placeholders of a text.
std::string fill(InstanceFixture& drive, std::string text);

// Runs the rows in order on one instance; with BM_GOLDEN set each actual reply
// is printed.
void run_rows(InstanceFixture& drive, const std::vector<Row>& rows);

// The body text of the row's only request, exactly as it arrived.
inline std::string body(InstanceFixture& d) {
  EXPECT_EQ(d.last_sent.size(), 1u);
  return d.last_sent.empty() ? std::string("-") : d.last_sent.back().body;
}

// A row check: the row's only request carried exactly `expected` (filled).
inline std::function<void(InstanceFixture&, const std::string&)> sent_body(std::string expected) {
  return
      [expected](InstanceFixture& d, const std::string&) { EXPECT_EQ(body(d), fill(d, expected)); };
}

}  // namespace bm::test
