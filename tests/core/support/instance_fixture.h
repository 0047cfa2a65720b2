#pragma once

// A started instance beside a running devserver, driven through the frame's
// bm_call road (call_instance) as the app drives it: commands answer their
// reply text, the devserver's request log shows what reached the server, and
// the instance's files, journal and secrets are at hand.
//
// The data folder is seeded before the start: settings.json lists the
// storages, and each signed-in storage's stored sign-in (obtained from the
// devserver's password grant) sits in the instance's secrets file under
// "tokens:" + key. With no storages and null settings the instance starts on
// an empty data folder and nothing is signed in, as on a first start.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/support/live_client.h"
#include "core/support/temp_dir.h"
#include "instance/service_hooks.h"

namespace bm {
class Service;
struct StorageEntry;
}  // namespace bm

namespace bm::test {

struct StorageSeed {
  std::string key;
  bool https = false;  // the devserver's TLS port instead of plain HTTP
  bool signed_in = true;
};

class InstanceFixture {
 public:
  // Starts the devserver with `scenario` and, when `product` is given, makes
  // its server-info name that product; seeds the data folder with the
  // storages (default: one signed-in storage "main" over HTTP) and
  // `settings`, and starts the instance under a name of its own. The
  // storages' long-lived loops start only with `loops`: without them what
  // reaches the server is only what the test's commands send. `adjust`, when
  // given, changes the start's hooks (the default ones) before the start.
  explicit InstanceFixture(nlohmann::json scenario = nullptr,
                           std::vector<StorageSeed> storages = {StorageSeed{"main"}},
                           nlohmann::json settings = nlohmann::json::object(),
                           const std::string& product = {}, bool loops = false,
                           std::function<void(ServiceHooks&)> adjust = {});
  InstanceFixture(const InstanceFixture&) = delete;
  InstanceFixture& operator=(const InstanceFixture&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // One bm_call with `request` (the instance is added); the reply text.
  std::string call(nlohmann::json request);
  // The same command; only the reply's length is read (as a C caller finds
  // it) before the reply is freed: for benches that time the command, not a
  // copy of its reply.
  size_t call_length(nlohmann::json request);
  // The same; the reply envelope as JSON.
  nlohmann::json reply(nlohmann::json request);
  // The reply's "result", or null when the reply is an error.
  nlohmann::json result(nlohmann::json request);
  // The result of a command that must succeed; another reply fails the test.
  nlohmann::json ok_call(nlohmann::json request) {
    nlohmann::json answer = reply(request);
    EXPECT_EQ(answer["ok"], true) << request.dump() << " -> " << answer.dump();
    return answer.value("result", nlohmann::json());
  }

  LiveClient& drive() { return *drive_; }
  // The devserver's plain HTTP address.
  std::string server() { return drive_->server().http_url(); }
  // The id of the seeded node at "/docs/a.txt" ("/" the root).
  std::string node_id(const std::string& path) const {
    return drive_->node_id(path.size() > 1 && path[0] == '/' ? path.substr(1) : path);
  }
  std::vector<Logged> take_requests() { return drive_->take_requests(); }
  void script(const nlohmann::json& answer) { drive_->script(answer); }

  // Values a row of a command table leaves for later rows: "{$name}" in
  // their texts.
  std::map<std::string, std::string> vars;
  // What reached the server during the last row of a command table.
  std::vector<Logged> last_sent;

  std::shared_ptr<Service> service() const;
  std::shared_ptr<StorageEntry> entry(const std::string& key) const;
  const std::filesystem::path& data_dir() const { return data_dir_; }
  const std::string& instance() const { return instance_; }

  // The instance's settings.json as it is now (discarded when unreadable).
  nlohmann::json settings_file() const;
  // The newest 100 entries of the instance's journal.
  nlohmann::json journal();
  // The stored sign-in of the storage `key`, or null.
  nlohmann::json token_secret(const std::string& key);

 private:
  void settle_bring_up(size_t storages);

  std::unique_ptr<LiveClient> drive_;
  TempDir root_;
  std::string instance_;
  std::filesystem::path data_dir_;
  std::string error_;
};

}  // namespace bm::test
