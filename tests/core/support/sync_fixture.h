#pragma once

// A sync pair against the devserver, for the tests of whole passes: a real
// temporary local tree, a folder on the devserver as the pair's server root,
// helpers that change either side, sync_once() and one check that both
// sides hold the same tree with the same contents.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/support/live_client.h"
#include "core/support/sync_tree.h"
#include "policy/policy_store.h"
#include "sync/action.h"
#include "sync/engine.h"

namespace bm::test {

// Stops a test whose world could not be made, with the reason.
#define ASSERT_WORLD(w) ASSERT_TRUE((w).ok()) << (w).error()

// Texts (a pass's errors, say) each followed by "\n", for one comparison.
inline std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& t : texts) out += t + "\n";
  return out;
}

class SyncWorld {
 public:
  explicit SyncWorld(SyncDirection direction = SyncDirection::Both, std::string pair_id = "pair");

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  SyncTree& local() { return local_; }
  std::filesystem::path local_root() const { return local_.at("local"); }
  LiveClient& drive() { return *drive_; }
  std::shared_ptr<sync::PairEngine>& engine() { return engine_; }
  std::shared_ptr<PolicyStore>& policy() { return policy_; }
  const std::string& remote_root_id() const { return remote_root_; }

  // Local side: paths relative to the pair's local root.
  void write_local(const std::string& rel, const std::string& content);
  std::string read_local(const std::string& rel) const;
  bool local_exists(const std::string& rel) const;

  // Server side: paths relative to the pair's server root.
  // Every node by path, with its content when it is a file.
  std::map<std::string, api::Node> remote_tree();
  std::optional<std::string> read_remote(const std::string& rel);
  // Creates (missing folders too) or gives a new version; `modified_secs`,
  // when given, is the time the server keeps for it (as another device
  // sends its file's time), else the moment of writing.
  void write_remote(const std::string& rel, const std::string& content,
                    std::optional<int64_t> modified_secs = std::nullopt);
  void mkdir_remote(const std::string& rel);
  void delete_remote(const std::string& rel);
  void move_remote(const std::string& from, const std::string& to);

  // The environment that hands this pair to a child process (child_engine
  // reads it there); the engine here should be let go while the child runs.
  std::map<std::string, std::string> child_env();

  // One pass (full listing unless `full` is false).
  sync::PassStats sync_once(bool full = true);
  // Reopens the engine as a restart would (the database stays).
  void reopen(std::optional<std::string> paused_reason = std::nullopt);

  // Files and folders on each side as "path" -> content ("/" for a folder);
  // the same on both sides, or a description of the first difference.
  std::map<std::string, std::string> local_listing() const;
  std::map<std::string, std::string> remote_listing();
  ::testing::AssertionResult sides_agree();

 private:
  std::string node_path_id(const std::string& rel);

  std::string pair_id_;
  SyncDirection direction_;
  SyncTree local_;
  std::unique_ptr<LiveClient> drive_;
  std::shared_ptr<PolicyStore> policy_ = std::make_shared<PolicyStore>();
  std::shared_ptr<sync::PairEngine> engine_;
  std::string remote_root_;
  std::string error_;
};

// In a child process started with SyncWorld::child_env: a signed-in client
// of the parent's devserver and an engine on the parent's pair. None when the
// environment is not there (the test was not started as a child).
std::shared_ptr<sync::PairEngine> child_engine();

}  // namespace bm::test
