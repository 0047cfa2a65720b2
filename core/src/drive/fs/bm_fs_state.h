#pragma once

// The shared drive state behind every BmFs handle (private to drive/fs).

#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "api/node.h"
#include "api/storage.h"
#include "drive/fs/bm_fs.h"
#include "drive/fs/pending_writes.h"
#include "runtime/async_lock.h"

namespace bm::drive {

struct BmFs::State {
  State(std::shared_ptr<client::ApiClient> client, std::shared_ptr<cache::ContentCache> cache,
        std::shared_ptr<PolicyStore> policy, std::filesystem::path tmp_dir, DriveClocks clocks)
      : client(std::move(client)),
        cache(std::move(cache)),
        policy(std::move(policy)),
        tmp_dir(std::move(tmp_dir)),
        clocks(std::move(clocks)),
        shadow(this->clocks.wall) {
    storage_list_at = this->clocks.mono() - std::chrono::hours(1);
  }

  const std::shared_ptr<client::ApiClient> client;
  const std::shared_ptr<cache::ContentCache> cache;
  const std::shared_ptr<PolicyStore> policy;
  const std::filesystem::path tmp_dir;
  const DriveClocks clocks;

  template <class V>
  struct Stamped {
    MonoInstant at;
    V value;
  };

  mutable std::shared_mutex storage_list_mutex;
  MonoInstant storage_list_at;
  std::vector<api::Storage> storage_list;

  // One folder's cached listing and the drive's own writes into it since.
  struct FolderEntry {
    MonoInstant at{};
    // As the server listed it; null while only writes were noted.
    ListingPtr value;
    // Files the drive stored in the folder since it was listed, as the
    // server answered each upload: the name checks of later writes find
    // them without listing the folder again.
    std::vector<api::Node> written;
    // The write sequence number of the last write noted here.
    uint64_t changed = 0;
    // A write changed the folder since it was listed: the next listing of
    // it asks the server.
    bool relist = false;
  };

  mutable std::mutex listings_mutex;
  std::map<std::string, FolderEntry, std::less<>> listings;
  // Counts the writes noted in any folder (under listings_mutex), so that a
  // listing fetched across a write knows it may miss it.
  uint64_t write_seq = 0;

  mutable std::mutex roots_mutex;
  std::map<std::string, Stamped<api::Node>, std::less<>> roots;

  mutable std::mutex searches_mutex;
  std::map<std::string, Stamped<ListingPtr>, std::less<>> searches;

  ShadowStore shadow;
  const std::shared_ptr<PendingWrites> pending = std::make_shared<PendingWrites>();

  // Held only to find or add a node's lock, never across a fetch.
  mutable std::mutex download_locks_mutex;
  std::map<std::string, std::shared_ptr<runtime::AsyncMutex>, std::less<>> download_locks;

  // Whole seconds from `at` to now.
  int64_t age_s(MonoInstant at) const {
    return std::chrono::duration_cast<std::chrono::seconds>(clocks.mono() - at).count();
  }
};

}  // namespace bm::drive
