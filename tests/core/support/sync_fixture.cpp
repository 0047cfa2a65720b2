/*
 * Holds one sync pair between a local folder and a folder on a live devserver, and lets a test
 * change either side, run a pass and compare the two. Paths are relative to the pair's root on
 * both sides. The remote helpers go through the client and not through the engine, and turn a path
 * into a node id by listing the server's tree afresh. Their scratch files lie beside "local",
 * outside the synced folder, so a pass over it doesn't meet them. Failures of the setup land in
 * error_, while most later ones are reported to gtest.
 */
#include "core/support/sync_fixture.h"

#include <gtest/gtest.h>

#include "client/ops/nodes.h"
#include "core/support/run.h"
#include "download/verified_download.h"
#include "sync/pass.h"
#include "upload/upload_file.h"

namespace bm::test {

// The server folder's id and the local folder must exist before reopen(), which puts both into the
// pair's config. A failure returns early with error_ set and no engine opened, so a test checks
// for an error before it uses the world.
SyncWorld::SyncWorld(SyncDirection direction, std::string pair_id)
    : pair_id_(std::move(pair_id)), direction_(direction) {
  drive_ = std::make_unique<LiveClient>();
  if (!drive_->ok()) {
    error_ = drive_->error();
    return;
  }
  client::NewFolder folder{drive_->node_id("/"), "Синхронизация", std::nullopt};
  auto made = run(client::create_folder(drive_->client(), folder));
  if (!made) {
    error_ = made.error().display();
    return;
  }
  remote_root_ = made->id;
  local_.mkdir("local");
  reopen();
}

void SyncWorld::reopen(std::optional<std::string> paused_reason) {
  // The world lets go of the old engine before another opens on the same "sync" location. That
  // location and the pair id stay the same, so the new engine finds what the earlier one left
  // there.
  engine_.reset();
  PairConfig cfg;
  cfg.id = pair_id_;
  cfg.storage_key = "s";
  cfg.local_path = local_root().string();
  cfg.remote_root_id = remote_root_;
  cfg.direction = direction_;
  cfg.paused_reason = std::move(paused_reason);
  auto e = sync::PairEngine::open(drive_->shared_client(), policy_, cfg, local_.at("sync"),
                                  "Test phone");
  if (!e) {
    error_ = e.error().display();
    return;
  }
  engine_ = std::move(e).value();
}

void SyncWorld::write_local(const std::string& rel, const std::string& content) {
  local_.write("local/" + rel, content);
}
std::string SyncWorld::read_local(const std::string& rel) const {
  return local_.read("local/" + rel);
}
bool SyncWorld::local_exists(const std::string& rel) const { return local_.exists("local/" + rel); }

// Walks the tree with a stack of folders still to list, keyed by path from the pair's root, which
// itself has no entry. A failed listing fails the test and returns the part read so far.
std::map<std::string, api::Node> SyncWorld::remote_tree() {
  std::map<std::string, api::Node> out;
  std::vector<std::pair<std::string, std::string>> stack{{"", remote_root_}};
  while (!stack.empty()) {
    auto [path, id] = stack.back();
    stack.pop_back();
    auto children = run(client::list_children(drive_->client(), id));
    if (!children) {
      ADD_FAILURE() << children.error().display();
      return out;
    }
    for (auto& c : *children) {
      std::string p = path.empty() ? c.name : path + "/" + c.name;
      // Takes the folder's id before the next statement moves `c` into the map.
      if (c.is_folder()) stack.emplace_back(p, c.id);
      out[p] = std::move(c);
    }
  }
  return out;
}

// The empty path is the pair's root. An empty result means that the path isn't there, or that the
// listing failed before reaching it. Each call lists the whole tree, so ids are never stale from
// an earlier step.
std::string SyncWorld::node_path_id(const std::string& rel) {
  if (rel.empty()) return remote_root_;
  auto tree = remote_tree();
  auto it = tree.find(rel);
  return it == tree.end() ? std::string() : it->second.id;
}

// Gives nothing both for a missing path and for a failed download, without failing the test.
std::optional<std::string> SyncWorld::read_remote(const std::string& rel) {
  std::string id = node_path_id(rel);
  if (id.empty()) return std::nullopt;
  auto dest = local_.at("remote-read.bin");
  auto got = run(download::download_verified(drive_->shared_client(), id, std::nullopt, dest));
  if (!got) return std::nullopt;
  std::string content = local_.read("remote-read.bin");
  std::filesystem::remove(dest);
  return content;
}

// Creates just the missing levels. For "a/b" with "a" present, the first round finds the id of "a"
// and the second creates "b" under it; `start` then becomes 4, past the end, and the loop stops.
// An empty path creates nothing.
void SyncWorld::mkdir_remote(const std::string& rel) {
  std::string parent = remote_root_;
  std::string path;
  size_t start = 0;
  while (start < rel.size()) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    std::string name = rel.substr(start, end - start);
    path = path.empty() ? name : path + "/" + name;
    std::string id = node_path_id(path);
    if (id.empty()) {
      client::NewFolder f{parent, name, std::nullopt};
      auto made = run(client::create_folder(drive_->client(), f));
      if (!made) {
        ADD_FAILURE() << made.error().display();
        return;
      }
      id = made->id;
    }
    parent = id;
    start = end + 1;
  }
}

void SyncWorld::write_remote(const std::string& rel, const std::string& content,
                             std::optional<int64_t> modified_secs) {
  auto slash = rel.rfind('/');
  std::string folder = slash == std::string::npos ? "" : rel.substr(0, slash);
  std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
  if (!folder.empty()) mkdir_remote(folder);
  local_.write("remote-write.bin", content);
  // The time is set before the upload, while the scratch file is what upload_file will read.
  if (modified_secs) local_.set_mtime("remote-write.bin", *modified_secs);
  upload::UploadTarget target;
  // An existing path is uploaded to its own node and keeps its id; a new one is named by parent
  // and name. "a/b.txt" gives folder "a" and name "b.txt", and a path without a slash goes to the
  // pair's root.
  std::string existing = node_path_id(rel);
  if (!existing.empty()) {
    target.node_id = existing;
  } else {
    target.parent_id = node_path_id(folder);
    target.name = name;
    target.on_conflict = api::OnConflict::Fail;
  }
  // Shared by all worlds in the process, so no two uploads get the same "fixture-N" string.
  static int n = 0;
  auto sent = run(upload::upload_file(drive_->shared_client(), local_.at("remote-write.bin"),
                                      "fixture-" + std::to_string(++n), target));
  if (!sent) ADD_FAILURE() << "write_remote " << rel << ": " << sent.error().display();
  std::filesystem::remove(local_.at("remote-write.bin"));
}

void SyncWorld::delete_remote(const std::string& rel) {
  std::string id = node_path_id(rel);
  // A failed assertion leaves only this function; the calling test goes on unless it checks for
  // it.
  ASSERT_FALSE(id.empty()) << rel;
  auto st = run(client::delete_node(drive_->client(), id, std::nullopt));
  ASSERT_TRUE(st.ok()) << st.error().display();
}

void SyncWorld::move_remote(const std::string& from, const std::string& to) {
  std::string id = node_path_id(from);
  ASSERT_FALSE(id.empty()) << from;
  auto slash = to.rfind('/');
  std::string folder = slash == std::string::npos ? "" : to.substr(0, slash);
  if (!folder.empty()) mkdir_remote(folder);
  client::NodePatch patch;
  // Name and parent are both set, so one call renames and moves: "a.txt" to "x/b.txt" sends the
  // name "b.txt" and the id of "x", which was created above if missing.
  patch.name = slash == std::string::npos ? to : to.substr(slash + 1);
  patch.parent_id = node_path_id(folder);
  auto moved = run(client::update_node(drive_->client(), id, patch, std::nullopt));
  ASSERT_TRUE(moved.ok()) << moved.error().display();
}

std::map<std::string, std::string> SyncWorld::child_env() {
  return {{"BM_SYNC_CHILD_SERVER", drive_->server().http_url()},
          {"BM_SYNC_CHILD_ROOT", local_root().string()},
          {"BM_SYNC_CHILD_REMOTE", remote_root_},
          {"BM_SYNC_CHILD_DB", local_.at("sync").string()}};
}

// Opens the engine in a child process from the variables of child_env(). Without the server
// variable it returns null and reports no failure, which tells a process that it isn't such a
// child. The other three are read unchecked, so they must be set together with it.
std::shared_ptr<sync::PairEngine> child_engine() {
  const char* server = std::getenv("BM_SYNC_CHILD_SERVER");
  if (server == nullptr) return nullptr;
  auto made = make_client(server);
  if (!made) {
    ADD_FAILURE() << made.error().display();
    return nullptr;
  }
  if (auto signed_in = sign_in(**made, "user", "password"); !signed_in) {
    ADD_FAILURE() << signed_in.error().display();
    return nullptr;
  }
  PairConfig cfg;
  // Fixed here, whatever id the parent's world was given; the direction stays at PairConfig's
  // default.
  cfg.id = "pair";
  cfg.storage_key = "s";
  cfg.local_path = std::getenv("BM_SYNC_CHILD_ROOT");
  cfg.remote_root_id = std::getenv("BM_SYNC_CHILD_REMOTE");
  auto engine = sync::PairEngine::open(*made, std::make_shared<PolicyStore>(), cfg,
                                       std::getenv("BM_SYNC_CHILD_DB"), "Test phone");
  if (!engine) {
    ADD_FAILURE() << engine.error().display();
    return nullptr;
  }
  return std::move(engine).value();
}

// A pass that fails marks the test failed and gives default stats, so the test's later checks
// still run. It needs an engine opened by reopen().
sync::PassStats SyncWorld::sync_once(bool full) {
  auto r = run(sync::sync_pass(engine_, full));
  if (!r) {
    ADD_FAILURE() << "pass failed: " << r.error().display();
    return {};
  }
  return std::move(r).value();
}

std::map<std::string, std::string> SyncWorld::local_listing() const {
  std::map<std::string, std::string> out;
  auto root = local_root();
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    std::string rel = std::filesystem::relative(it->path(), root).string();
    if (it->is_directory()) {
      // Folders are listed too, with "/" in place of content, so an empty folder on one side only
      // shows as a difference.
      out[rel] = "/";
    } else if (it->is_regular_file()) {
      out[rel] = local_.read("local/" + rel);
    }
  }
  return out;
}

std::map<std::string, std::string> SyncWorld::remote_listing() {
  std::map<std::string, std::string> out;
  for (const auto& [path, node] : remote_tree()) {
    if (node.is_folder()) {
      out[path] = "/";
    } else {
      auto dest = local_.at("remote-read.bin");
      auto got =
          run(download::download_verified(drive_->shared_client(), node.id, std::nullopt, dest));
      // A failed download keeps its path in the listing, so it shows as differing content and not
      // as a missing file.
      out[path] = got ? local_.read("remote-read.bin") : "<unreadable>";
      std::filesystem::remove(dest);
    }
  }
  return out;
}

::testing::AssertionResult SyncWorld::sides_agree() {
  auto l = local_listing();
  auto r = remote_listing();
  if (l == r) return ::testing::AssertionSuccess();
  auto out = ::testing::AssertionFailure();
  // This loop finds paths missing on the server or differing, the next those missing locally.
  // Local a="1", b="1" against remote a="2", c="1" gives "differs: a", "only local: b" and "only
  // on the server: c".
  for (const auto& [p, c] : l) {
    auto it = r.find(p);
    if (it == r.end()) {
      out << "only local: " << p << "\n";
    } else if (it->second != c) {
      out << "differs: " << p << "\n";
    }
  }
  for (const auto& [p, c] : r) {
    if (!l.contains(p)) out << "only on the server: " << p << "\n";
  }
  return out;
}

}  // namespace bm::test
