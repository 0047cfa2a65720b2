/*
 * Answers the drive's questions about storages, nodes, folders and searches from short-lived
 * caches, and asks the server on a miss. A cached question looks under its cache's lock, lets go
 * of it, awaits the server, then stores the stamped answer under the lock again. The drive's own
 * writes come in through forget_listing, which numbers them with write_seq. list_folder compares
 * that number with the one it saw before its request to learn whether its answer may be behind,
 * and find_child lays the noted writes over the cached listing.
 */
#include "drive/fs/bm_fs.h"

#include <unordered_map>

#include "client/api_client.h"
#include "client/ops/account.h"
#include "client/ops/nodes.h"
#include "drive/fs/bm_fs_state.h"
#include "drive/fs/names.h"
#include "drive/fs/replacing.h"

namespace bm::drive {
namespace {

// Fresh while: storages non-empty and under 60 s; roots at most 59 s;
// listings and searches at most 4 s.
constexpr int64_t kStorageListFreshBelowS = 60;
// Ages are cut down to whole seconds, so an entry 59.9 s old reads as 59 and is still fresh, the
// same limit as "below 60" for the storage list. A limit of 4 lasts until just under 5 s.
constexpr int64_t kRootMaxAgeS = 59;
constexpr int64_t kListingMaxAgeS = 4;
constexpr int64_t kSearchMaxAgeS = 4;
// Search paging stops once more than this many nodes are held.
constexpr size_t kSearchEnoughNodes = 1999;

}  // namespace

BmFs BmFs::create(std::shared_ptr<client::ApiClient> client,
                  std::shared_ptr<cache::ContentCache> cache, std::shared_ptr<PolicyStore> policy,
                  std::filesystem::path tmp_dir, DriveClocks clocks) {
  return BmFs(std::make_shared<State>(std::move(client), std::move(cache), std::move(policy),
                                      std::move(tmp_dir), std::move(clocks)));
}

boost::asio::awaitable<Result<std::vector<api::Storage>>> BmFs::storages() const {
  State& s = *state_;
  {
    std::shared_lock lock(s.storage_list_mutex);
    if (!s.storage_list.empty() && s.age_s(s.storage_list_at) < kStorageListFreshBelowS) {
      co_return s.storage_list;
    }
  }
  // The shared lock has ended with its block: a std mutex must be unlocked by the thread that
  // locked it, and a coroutine can resume on another one.
  auto page = co_await client::storages(*s.client);
  if (!page) co_return std::move(page).error();
  MonoInstant now = s.clocks.mono();
  {
    std::unique_lock lock(s.storage_list_mutex);
    s.storage_list_at = now;
    // Copied, not moved, because the caller's answer is still to be moved out of the page.
    s.storage_list = page->items;
  }
  co_return std::move(page->items);
}

boost::asio::awaitable<Result<api::Node>> BmFs::node(std::string id) const {
  State& s = *state_;
  {
    std::lock_guard lock(s.roots_mutex);
    auto it = s.roots.find(id);
    if (it != s.roots.end() && s.age_s(it->second.at) <= kRootMaxAgeS) co_return it->second.value;
  }
  auto fetched = co_await client::node(*s.client, id);
  if (!fetched) co_return std::move(fetched).error();
  MonoInstant now = s.clocks.mono();
  {
    std::lock_guard lock(s.roots_mutex);
    s.roots.insert_or_assign(std::move(id), State::Stamped<api::Node>{now, *fetched});
  }
  co_return std::move(fetched).value();
}

boost::asio::awaitable<Result<api::Node>> BmFs::root_node(const api::Storage& storage) const {
  co_return co_await node(storage.root_id);
}

namespace {

// The nodes with the written ones in place of those of their ids, the others
// appended in the order they were written.
std::vector<api::Node> with_written(std::vector<api::Node> nodes, std::vector<api::Node> written) {
  // Maps each id to its index, the first one if an id repeats. Listed [a, b] with written [b2 of
  // b's id, c] gives [a, b2, c]: b2 takes index 1 and c goes to the end.
  std::unordered_map<std::string, size_t> at;
  at.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) at.try_emplace(nodes[i].id, i);
  for (auto& w : written) {
    if (auto it = at.find(w.id); it != at.end()) {
      nodes[it->second] = std::move(w);
    } else {
      nodes.push_back(std::move(w));
      at.try_emplace(nodes.back().id, nodes.size() - 1);
    }
  }
  return nodes;
}

}  // namespace

boost::asio::awaitable<Result<ListingPtr>> BmFs::list_folder(std::string id) const {
  State& s = *state_;
  uint64_t started = 0;
  {
    std::lock_guard lock(s.listings_mutex);
    auto it = s.listings.find(id);
    if (it != s.listings.end() && it->second.value && !it->second.relist &&
        s.age_s(it->second.at) <= kListingMaxAgeS) {
      co_return it->second.value;
    }
    // Read under the same lock as the miss, so that a write noted later gets a higher number. With
    // write_seq at 7, a write during the request sets changed to 8, and 8 > 7 sends the answer
    // through with_written.
    started = s.write_seq;
  }
  auto children = co_await client::list_children(*s.client, id);
  if (!children) co_return std::move(children).error();
  std::vector<api::Node> nodes = std::move(children).value();
  // A destination an overwriting move put aside is never shown; one that an
  // ended run left there is settled.
  if (drop_aside_nodes(nodes)) settle_asides_later(*this, id);
  MonoInstant now = s.clocks.mono();
  std::lock_guard lock(s.listings_mutex);
  State::FolderEntry& entry = s.listings[id];
  entry.at = now;
  if (entry.changed > started) {
    // A write ended while the folder was listed, so the answer may lack it:
    // its node is taken in, and the next listing asks the server again.
    entry.value = std::make_shared<const Listing>(with_written(std::move(nodes), entry.written));
  } else {
    // Writes noted before the request are taken to be in the answer. written and relist are reset
    // together, so an entry not due for relisting holds no written nodes.
    entry.value = std::make_shared<const Listing>(std::move(nodes));
    entry.written.clear();
    entry.relist = false;
  }
  co_return entry.value;
}

void BmFs::forget_listing(std::string_view folder_id, api::Node written) const {
  State& s = *state_;
  std::lock_guard lock(s.listings_mutex);
  auto it = s.listings.find(folder_id);
  // A folder that was never listed gets an entry too, with a null value: a listing of it may be on
  // its way, and must find changed above its started number.
  if (it == s.listings.end())
    it = s.listings.emplace(std::string(folder_id), State::FolderEntry{}).first;
  State::FolderEntry& entry = it->second;
  entry.changed = ++s.write_seq;
  entry.relist = true;
  // One node per id is kept, the latest, at the place of the first write. Storing a file twice
  // thus leaves one entry with the second answer.
  for (auto& n : entry.written) {
    if (n.id == written.id) {
      n = std::move(written);
      return;
    }
  }
  entry.written.push_back(std::move(written));
}

boost::asio::awaitable<Result<std::optional<api::Node>>> BmFs::find_child(std::string folder_id,
                                                                          std::string name) const {
  State& s = *state_;
  // The listing decides first, and its hit is swapped for the written node of the same id; only
  // without a hit are the written names compared. A file listed with 10 bytes and since
  // overwritten with 20 is answered with 20.
  auto look = [&name](const Listing& listing,
                      const std::vector<api::Node>& written) -> std::optional<api::Node> {
    const api::Node* hit = listing.find(name);
    // A written node stands in for the listed one of its id, or comes after
    // every listed one.
    for (const auto& w : written) {
      if (hit && w.id == hit->id) return w;
    }
    if (!hit) {
      for (const auto& w : written) {
        if (same_name(w.name, name)) return w;
      }
    }
    if (hit) return *hit;
    return std::nullopt;
  };
  {
    // A listing that a write made due for relisting still answers for the
    // names it held, with the drive's own writes since.
    std::lock_guard lock(s.listings_mutex);
    auto it = s.listings.find(folder_id);
    // relist is not checked here, unlike in list_folder. The null check covers entries that have
    // only noted writes.
    if (it != s.listings.end() && it->second.value && s.age_s(it->second.at) <= kListingMaxAgeS) {
      co_return look(*it->second.value, it->second.written);
    }
  }
  auto listing = co_await list_folder(std::move(folder_id));
  if (!listing) co_return std::move(listing).error();
  // No written nodes are passed, as list_folder has already merged in those its answer might lack.
  co_return look(**listing, {});
}

boost::asio::awaitable<Result<ListingPtr>> BmFs::search(const api::Storage& storage,
                                                        std::string text) const {
  State& s = *state_;
  std::string key = storage.id + ":" + text;
  {
    std::lock_guard lock(s.searches_mutex);
    auto it = s.searches.find(key);
    if (it != s.searches.end() && s.age_s(it->second.at) <= kSearchMaxAgeS) {
      co_return it->second.value;
    }
  }
  std::vector<api::Node> gathered;
  std::optional<std::string> cursor;
  const std::optional<std::string> storage_id = storage.id;
  for (;;) {
    auto page = co_await client::search(*s.client, text, storage_id, cursor);
    if (!page) co_return std::move(page).error();
    for (auto& n : page->items) gathered.push_back(std::move(n));
    if (!page->next_cursor || page->next_cursor->empty() || gathered.size() > kSearchEnoughNodes) {
      break;
    }
    cursor = std::move(page->next_cursor);
  }
  // Nodes put aside go before the numbering, so that a hidden one doesn't use up a name and leave
  // the visible file with "(2)".
  drop_aside_nodes(gathered);
  unique_search_names(gathered);
  ListingPtr listing = std::make_shared<const Listing>(std::move(gathered));
  MonoInstant now = s.clocks.mono();
  {
    std::lock_guard lock(s.searches_mutex);
    s.searches.insert_or_assign(std::move(key), State::Stamped<ListingPtr>{now, listing});
  }
  co_return listing;
}

void BmFs::clear_caches() const {
  State& s = *state_;
  {
    std::lock_guard lock(s.listings_mutex);
    s.listings.clear();
  }
  {
    std::lock_guard lock(s.searches_mutex);
    s.searches.clear();
  }
  {
    std::lock_guard lock(s.roots_mutex);
    s.roots.clear();
  }
  MonoInstant stale = s.clocks.mono() - std::chrono::hours(1);
  std::unique_lock lock(s.storage_list_mutex);
  s.storage_list_at = stale;
}

void BmFs::forget_folder(std::string_view folder_id) const {
  State& s = *state_;
  std::lock_guard lock(s.listings_mutex);
  // The noted writes go with the listing, so find_child has to list the folder again, where
  // forget_listing would let it answer from the cache.
  if (auto it = s.listings.find(folder_id); it != s.listings.end()) s.listings.erase(it);
}

void unique_search_names(std::vector<api::Node>& nodes) {
  std::unordered_map<std::string, size_t> seen;
  for (auto& n : nodes) {
    // The first of a name counts 1 and keeps it. Two "a.tar.gz" become "a.tar.gz" and "a.tar
    // (2).gz"; two ".env" become ".env" and ".env (2)", as a dot at index 0 starts no extension.
    size_t count = ++seen[n.name];
    if (count < 2) continue;
    size_t dot = n.name.rfind('.');
    std::string stem = n.name;
    std::string ext;
    if (dot != std::string::npos && dot != 0) {
      stem = n.name.substr(0, dot);
      ext = n.name.substr(dot);
    }
    n.name = stem + " (" + std::to_string(count) + ")" + ext;
  }
}

client::ApiClient& BmFs::client() const { return *state_->client; }
const std::shared_ptr<client::ApiClient>& BmFs::shared_client() const { return state_->client; }
const std::shared_ptr<PolicyStore>& BmFs::policy() const { return state_->policy; }
const std::shared_ptr<cache::ContentCache>& BmFs::content_cache() const { return state_->cache; }
const std::filesystem::path& BmFs::tmp_dir() const { return state_->tmp_dir; }
ShadowStore& BmFs::shadow() const { return state_->shadow; }
const std::shared_ptr<PendingWrites>& BmFs::pending_writes() const { return state_->pending; }
MonoInstant BmFs::mono_now() const { return state_->clocks.mono(); }
std::chrono::milliseconds BmFs::empty_file_wait() const { return state_->clocks.empty_file_wait; }

std::shared_ptr<runtime::AsyncMutex> BmFs::download_lock(std::string_view node_id) const {
  State& s = *state_;
  // Guards the map only. The caller waits on the returned mutex after this lock is gone, so a long
  // fill of one node doesn't hold up lookups for others.
  std::lock_guard lock(s.download_locks_mutex);
  auto it = s.download_locks.find(node_id);
  if (it == s.download_locks.end()) {
    it = s.download_locks.emplace(std::string(node_id), std::make_shared<runtime::AsyncMutex>())
             .first;
  }
  return it->second;
}

std::string BmFs::debug_text() const {
  return "BmFs(" + std::string(state_->client->base().buffer()) + ")";
}

}  // namespace bm::drive
