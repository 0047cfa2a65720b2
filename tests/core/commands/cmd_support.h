#pragma once

// A started instance whose storages are signed in to a running devserver,
// for the tests of the command families: commands go through the frame's
// bm_call road (call_instance) and answer their reply text; the devserver's
// request log shows what reached the server.
//
// The data folder is seeded before the start: settings.json lists the
// storages, and each storage's stored sign-in (obtained from the devserver's
// password grant) sits in the instance's secrets file under "tokens:" + key.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/client/live_drive.h"
#include "core/config_support.h"

namespace bm {
class Service;
struct StorageEntry;
}  // namespace bm

namespace bm::cmd_test {

using client::test::Logged;

struct StorageSeed {
  std::string key;
  bool https = false;  // the devserver's TLS port instead of plain HTTP
  bool signed_in = true;
};

class CmdDrive {
 public:
  // Starts the devserver with `scenario`, seeds the data folder with the
  // storages (default: one signed-in storage "main" over HTTP) and starts
  // the instance under a name of its own.
  explicit CmdDrive(nlohmann::json scenario = nullptr,
                    std::vector<StorageSeed> storages = {StorageSeed{"main"}},
                    nlohmann::json extra_settings = nlohmann::json::object());

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // One bm_call with `request` (the instance is added); the reply text.
  std::string call(nlohmann::json request);
  // The reply's "result", or null when the reply is an error.
  nlohmann::json result(nlohmann::json request);

  client::test::LiveDrive& drive() { return *drive_; }
  // The id of the seeded node at "/docs/a.txt" ("/" the root).
  std::string node_id(const std::string& path) const {
    return drive_->node_id(path.size() > 1 && path[0] == '/' ? path.substr(1) : path);
  }
  std::vector<Logged> take_requests() { return drive_->take_requests(); }
  void script(const nlohmann::json& answer) { drive_->script(answer); }

  // Values a row leaves for later rows: "{$name}" in their texts.
  std::map<std::string, std::string> vars;
  // What reached the server during the last row of run_rows.
  std::vector<Logged> last_sent;

  std::shared_ptr<Service> service() const;
  std::shared_ptr<StorageEntry> entry(const std::string& key) const;
  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::string& instance() const { return instance_; }

 private:
  void settle_bring_up(size_t storages);

  std::unique_ptr<client::test::LiveDrive> drive_;
  test_config::TempDir root_;
  std::string instance_;
  std::filesystem::path data_dir_;
  std::string error_;
};

// The method and target of each logged request, "GET /api/v1/...".
std::vector<std::string> lines(const std::vector<Logged>& requests);

// The reply text of an error: {"ok":false,"error":"<text>"} as the frame
// writes a Message error.
std::string message_reply(const std::string& text);

// The reply text of a success whose result is the JSON text `result`.
inline std::string ok_reply(const std::string& result) {
  return "{\"ok\":true,\"result\":" + result + "}";
}

// The prefix of the client API's paths on the devserver.
inline const std::string kApi = "/api/client/v1";

}  // namespace bm::cmd_test

namespace bm::cmd_test {

// One row of a family's table: the request, what reached the server (method
// and target, in order) and the reply text. In every text "{base}" stands for
// the devserver's address and "{/path}" for the id of the seeded node at that
// path ("{/}" the root). An empty `reply` skips the reply check (the row checks more itself).
struct Row {
  std::string name;
  nlohmann::json request;
  std::vector<std::string> sent;
  std::string reply;
  std::function<void(CmdDrive&)> before = {};
  std::function<void(CmdDrive&, const std::string& reply)> also = {};
};

// Replaces the placeholders of a text.
std::string fill(CmdDrive& drive, std::string text);

// Runs the rows in order on one instance; with BM_GOLDEN set each actual reply
// is printed.
void run_rows(CmdDrive& drive, const std::vector<Row>& rows);

// The body text of the row's only request, exactly as it arrived.
inline std::string body(CmdDrive& d) {
  EXPECT_EQ(d.last_sent.size(), 1u);
  return d.last_sent.empty() ? std::string("-") : d.last_sent.back().body;
}

// A row check: the row's only request carried exactly `expected` (filled).
inline std::function<void(CmdDrive&, const std::string&)> sent_body(std::string expected) {
  return [expected](CmdDrive& d, const std::string&) { EXPECT_EQ(body(d), fill(d, expected)); };
}

}  // namespace bm::cmd_test
