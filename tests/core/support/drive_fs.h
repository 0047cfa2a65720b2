#pragma once

// The drive's file system over a running devserver, for the drive tests: a
// signed-in LiveClient, a monotonic clock and a wall clock that the test moves
// by hand, fresh BmFs states over that client, and the server's request log
// in a short form ("GET nodes/{docs}/children") in which node ids are
// written as the seeded paths they stand for.

#include <atomic>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/support/client_fixture.h"
#include "core/support/live_client.h"
#include "core/support/run.h"
#include "drive/fs/bm_fs.h"

namespace bm::drive::test {

// Starts at an arbitrary instant and moves only when told to.
class ManualClocks {
 public:
  void advance(std::chrono::milliseconds by) { offset_ms_->fetch_add(by.count()); }
  void set(std::chrono::milliseconds since_start) { offset_ms_->store(since_start.count()); }
  DriveClocks clocks() const;

 private:
  std::shared_ptr<std::atomic<int64_t>> offset_ms_ = std::make_shared<std::atomic<int64_t>>(0);
};

class DriveFsFixture {
 public:
  explicit DriveFsFixture(nlohmann::json scenario);

  bool ok() const { return live_.ok(); }
  const std::string& error() const { return live_.error(); }
  bm::test::LiveClient& live() { return live_; }
  ManualClocks& clocks() { return clocks_; }

  // What a test may set of a fresh state.
  struct FsOptions {
    std::shared_ptr<cache::ContentCache> cache;
    std::filesystem::path tmp_dir = std::filesystem::temp_directory_path();
    std::chrono::milliseconds empty_file_wait{5000};
  };
  // A new drive state over the signed-in client, with the manual clocks.
  BmFs fresh_fs(const FsOptions& options);
  BmFs fresh_fs() { return fresh_fs(FsOptions{}); }

  // The requests since the last call, each "METHOD path" below the API base
  // without the query, node ids replaced by "{seeded path}" (storage roots
  // by "{title:/}" for storages after the first; the first one's root "{/}").
  std::vector<std::string> take_calls();
  // The raw log since the last call.
  std::vector<bm::test::Logged> take_requests() { return live_.take_requests(); }

  std::string id(const std::string& path) const { return live_.node_id(path); }
  // The seeded storages in order: id, title, root_id.
  const nlohmann::json& storages() const { return live_.seeded()["storages"]; }

 private:
  bm::test::LiveClient live_;
  ManualClocks clocks_;
};

}  // namespace bm::drive::test
