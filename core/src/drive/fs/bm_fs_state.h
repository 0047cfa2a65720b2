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

  mutable std::mutex listings_mutex;
  std::map<std::string, Stamped<ListingPtr>, std::less<>> listings;
  // Files written into a cached folder since its listing was made (under
  // listings_mutex); merged into the listing when it is next served.
  std::map<std::string, std::vector<api::Node>, std::less<>> written;

  mutable std::mutex roots_mutex;
  std::map<std::string, Stamped<api::Node>, std::less<>> roots;

  mutable std::mutex searches_mutex;
  std::map<std::string, Stamped<ListingPtr>, std::less<>> searches;

  ShadowStore shadow;

  // Held only to find or add a node's lock, never across a fetch.
  mutable std::mutex download_locks_mutex;
  std::map<std::string, std::shared_ptr<runtime::AsyncMutex>, std::less<>> download_locks;

  // Whole seconds from `at` to now.
  int64_t age_s(MonoInstant at) const {
    return std::chrono::duration_cast<std::chrono::seconds>(clocks.mono() - at).count();
  }
};

}  // namespace bm::drive
