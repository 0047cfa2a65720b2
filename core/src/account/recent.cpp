/*
 * Keeps a list of recently opened files per storage as a JSON array on disk and merges it with the
 * server's list on request. A change reads, edits and rewrites the whole file on the blocking pool
 * under the list's own lock, so two changes to one list cannot lose each other's entry. recent_add
 * also prunes the file by age and count, whereas recent_entries prunes its copy in memory and
 * leaves the file alone.
 */
#include "account/recent.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_set>

#include "fs/atomic_file.h"
#include "runtime/async_lock.h"
#include "runtime/runtime.h"

namespace bm::recent {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// One lock per list file, for as long as the process runs (one per storage
// ever used, so the map stays small).
std::shared_ptr<runtime::AsyncMutex> lock_for(const fs::path& path) {
  static std::mutex m;
  static std::map<std::string, std::shared_ptr<runtime::AsyncMutex>> locks;
  std::lock_guard g(m);
  // The path is made absolute and normalised first, so data/./a.json and data/a.json share one
  // lock.
  auto& slot = locks[fs::absolute(path).lexically_normal().string()];
  if (!slot) slot = std::make_shared<runtime::AsyncMutex>();
  return slot;
}

const std::string* text_id(const Json& node) {
  if (!node.is_object()) return nullptr;
  auto it = node.find("id");
  if (it == node.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

bool same_id(const Entry& e, const std::string& id) {
  const std::string* own = text_id(e.node);
  return own != nullptr && *own == id;
}

}  // namespace

fs::path recent_path(const fs::path& data_dir, std::string_view key) {
  std::string name;
  for (size_t i = 0; i < key.size();) {
    unsigned char c = static_cast<unsigned char>(key[i]);
    size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (i + len > key.size()) len = 1;
    const bool plain =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    if (len == 1 && plain) {
      name.push_back(static_cast<char>(c));
    } else {
      name.push_back('_');
    }
    i += len;
  }
  return data_dir / "recent" / (name + ".json");
}

std::vector<Entry> read_recent(const fs::path& path) {
  auto text = read_file_if_exists(path);
  if (!text || !*text) return {};
  Json value = Json::parse(**text, nullptr, false);
  if (!value.is_array()) return {};
  std::vector<Entry> out;
  for (const auto& item : value) {
    // One malformed entry makes the whole list count as empty, the same as a missing or unparsable
    // file.
    if (!item.is_object()) return {};
    auto node = item.find("node");
    auto at = item.find("opened_at");
    if (node == item.end() || at == item.end() || !at->is_number_integer()) return {};
    out.push_back(Entry{*node, at->get<int64_t>()});
  }
  return out;
}

std::string recent_text(const std::vector<Entry>& entries) {
  std::string out = "[";
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ",";
    out += "{\"node\":" + entries[i].node.dump() +
           ",\"opened_at\":" + std::to_string(entries[i].opened_at) + "}";
  }
  out += "]";
  return out;
}

Status write_recent(const fs::path& path, const std::vector<Entry>& entries) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) return CoreError::io_from(ec);
  return replace_file(path, recent_text(entries));
}

std::vector<Entry> prune_recent(std::vector<Entry> entries, int64_t now) {
  // An entry exactly kMaxAgeS old stays, as does one dated in the future, for which the difference
  // is negative. Sorting comes before the cut so that the oldest are the ones dropped.
  std::erase_if(entries, [now](const Entry& e) { return now - e.opened_at > kMaxAgeS; });
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.opened_at > b.opened_at; });
  if (entries.size() > kMaxEntries) entries.resize(kMaxEntries);
  return entries;
}

boost::asio::awaitable<Status> recent_add(fs::path path, Json node, int64_t now) {
  const std::string* id = text_id(node);
  auto type = node.is_object() ? node.find("type") : node.end();
  // Anything but a file with a non-empty text id is skipped quietly and reported as success.
  if (id == nullptr || id->empty() || !node.is_object() || type == node.end() ||
      !type->is_string() || *type != "file") {
    co_return Status{};
  }
  // Copied because id points into node, which is moved into the task below.
  std::string key = *id;
  node.erase("local_path");
  node.erase("offline_path");

  auto lock = lock_for(path);
  // The guard lives in this frame until the blocking task is done, covering the read as well as
  // the write.
  auto guard = co_await lock->lock();
  auto change = [path, key, now, node = std::move(node)]() mutable {
    std::vector<Entry> list = read_recent(path);
    // Removing the former entry first keeps a reopened file from being listed twice.
    std::erase_if(list, [&](const Entry& e) { return same_id(e, key); });
    list.push_back(Entry{std::move(node), now});
    return write_recent(path, prune_recent(std::move(list), now));
  };
  Status done = co_await runtime::spawn_blocking(std::move(change));
  co_return done;
}

boost::asio::awaitable<Status> recent_forget(fs::path path, std::string id) {
  auto lock = lock_for(path);
  auto guard = co_await lock->lock();
  auto change = [path, id]() -> Status {
    std::vector<Entry> list = read_recent(path);
    size_t removed = std::erase_if(list, [&](const Entry& e) { return same_id(e, id); });
    // An unknown id leaves the file untouched.
    if (removed == 0) return Status{};
    return write_recent(path, list);
  };
  Status done = co_await runtime::spawn_blocking(std::move(change));
  co_return done;
}

// The server's version of an item wins, but in the local order: local a, b with server b, c gives
// a, the server's b, then c.
boost::asio::awaitable<Json> recent_entries(fs::path path, std::vector<Json> server, int64_t now) {
  auto read = [path] { return read_recent(path); };
  std::vector<Entry> local = co_await runtime::spawn_blocking(std::move(read));
  local = prune_recent(std::move(local), now);

  Json out = Json::array();
  std::unordered_set<std::string> taken;
  for (auto& entry : local) {
    const std::string* id = text_id(entry.node);
    if (id == nullptr) continue;
    const Json* pick = &entry.node;
    for (const auto& item : server) {
      const std::string* sid = text_id(item);
      if (sid != nullptr && *sid == *id) {
        pick = &item;
        break;
      }
    }
    if (!taken.insert(*id).second) continue;
    out.push_back(*pick);
  }
  for (auto& item : server) {
    const std::string* sid = text_id(item);
    if (sid != nullptr) {
      if (taken.count(*sid)) continue;
      taken.insert(*sid);
    }
    // Items without a text id cannot be compared, so they are passed on as they are. Moving is
    // fine by now, as the loop above copied what it took.
    out.push_back(std::move(item));
  }
  co_return out;
}

}  // namespace bm::recent
