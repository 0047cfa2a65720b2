#pragma once

// BmFs: the drive's virtual file system, a cheap handle on one shared drive
// state. The server's storages are the folders of the drive root, their files
// and folders below them, and each storage has two virtual folders reached by
// path only: ".search" and ".versions".
//
// The state keeps short-lived caches of the server's answers so that the
// many requests a file manager sends for one folder cost few server calls:
//   storage list   fresh while non-empty and under 60 whole seconds old
//   root nodes     fresh while at most 59 whole seconds old
//   listings       fresh while at most 4 whole seconds old
//   searches       fresh while at most 4 whole seconds old
// Ages are readings of the injected monotonic clock, compared in whole
// seconds. A stale entry stays until a fetch replaces it. Each cache has its
// own blocking lock, held for a lookup or a store only, never across a server
// call and never two at once; concurrent misses both ask the server and the
// later store wins. A failed fetch changes no cache.
//
// Every clone shares the one state; the state lives as long as its last clone.
// All operations may run from any number of tasks at once.

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/node.h"
#include "api/storage.h"
#include "drive/fs/fs_result.h"
#include "drive/fs/listing.h"
#include "drive/fs/meta.h"
#include "drive/fs/shadow_store.h"
#include "error/result.h"

namespace bm {
class PolicyStore;
namespace client {
class ApiClient;
}
namespace cache {
class ContentCache;
}
namespace runtime {
class AsyncMutex;
}
}  // namespace bm

namespace bm::drive {

class PendingWrites;

using MonoInstant = std::chrono::steady_clock::time_point;
using MonoClock = std::function<MonoInstant()>;

// The clocks of a drive state: the monotonic one for cache ages, the wall
// clock for the times of shadow entries, and the quiet time after which a
// new file that was closed empty is sent to the server (the client's real
// content usually follows within it).
struct DriveClocks {
  MonoClock mono = [] { return std::chrono::steady_clock::now(); };
  ShadowStore::WallClock wall = &Timestamp::now;
  std::chrono::milliseconds empty_file_wait{5000};
};

// What BmFs::get_quota answers: bytes used and the limit, when there is one.
struct DriveQuota {
  uint64_t used = 0;
  std::optional<uint64_t> limit;

  bool operator==(const DriveQuota&) const = default;
};

class BmFs {
 public:
  struct State;

  // A fresh state: every cache empty, the storage list stale (fetched one
  // hour before now). Cannot fail. `cache` may be null.
  static BmFs create(std::shared_ptr<client::ApiClient> client,
                     std::shared_ptr<cache::ContentCache> cache,
                     std::shared_ptr<PolicyStore> policy, std::filesystem::path tmp_dir,
                     DriveClocks clocks = {});

  // --- Cached server questions ---------------------------------------------

  // The account's storages in the server's order (GET storages, its first
  // page; a next_cursor is not followed). An empty answer is stored but never
  // served from the cache.
  boost::asio::awaitable<Result<std::vector<api::Storage>>> storages() const;
  // One node (GET nodes/{id}), through the root-node cache.
  boost::asio::awaitable<Result<api::Node>> node(std::string id) const;
  // The root folder of a storage: node(storage.root_id).
  boost::asio::awaitable<Result<api::Node>> root_node(const api::Storage& storage) const;
  // Every child of a node in the server's order: all pages of GET
  // nodes/{id}/children without a page size, joined; a failing page fails
  // the listing and keeps the older cached one.
  boost::asio::awaitable<Result<ListingPtr>> list_folder(std::string id) const;
  // The server's search in one storage (GET search with q, storage_id and,
  // from the second page on, cursor): pages until one has no or an empty
  // next_cursor or more than 1999 nodes are held; repeated names made unique
  // by unique_search_names. Cached under "{storage id}:{text}".
  boost::asio::awaitable<Result<ListingPtr>> search(const api::Storage& storage,
                                                    std::string text) const;

  // Empties the listings, the searches and the root nodes (each under its
  // own lock, in this order) and makes the storage list stale, keeping it.
  // The shadow store is left as it is.
  void clear_caches() const;
  // Drops one folder's cached listing, after the drive changed its content.
  void forget_folder(std::string_view folder_id) const;
  // A file the drive itself stored in a folder, as the server answered the
  // upload. The folder's next listing asks the server, so that it shows what
  // other devices changed there as well; until then the name checks of
  // find_child still answer from the cached listing with this node in
  // place of the one of its id (or after the others), so that a run of
  // writes into a large folder costs no listing of it per write.
  void forget_listing(std::string_view folder_id, api::Node written) const;
  // The first child of a folder that the name names (same_name), from the
  // cached listing (also one due for relisting) and the files written since,
  // else from a fresh listing.
  boost::asio::awaitable<Result<std::optional<api::Node>>> find_child(std::string folder_id,
                                                                      std::string name) const;

  // --- The namespace as the WebDAV handler asks for it ---------------------
  // `path` is the decoded request path below the drive prefix.

  // The metadata of one path. ".localized" as the last component and junk
  // names the shadow store lacks are not found without asking the server;
  // the root hint files are empty files at the epoch. A path the server
  // lacks that a write is storing waits for that write's body (a bounded
  // time) and answers as the new file.
  boost::asio::awaitable<FsResult<BmMeta>> metadata(std::string_view path) const;
  // The entries of a folder: the server's entries in its order, then new
  // files whose upload runs there, then the shadow store's children of that
  // path. A junk folder lists only its
  // shadow children and never asks the server.
  boost::asio::awaitable<FsResult<std::vector<BmDirEntry>>> read_dir(std::string_view path) const;
  // The space of the first personal storage, else of the first storage;
  // (0, no limit) without storages or without a quota.
  boost::asio::awaitable<FsResult<DriveQuota>> get_quota() const;

  // --- Parts of the state ----------------------------------------------------

  client::ApiClient& client() const;
  const std::shared_ptr<client::ApiClient>& shared_client() const;
  const std::shared_ptr<PolicyStore>& policy() const;
  const std::shared_ptr<cache::ContentCache>& content_cache() const;
  const std::filesystem::path& tmp_dir() const;
  ShadowStore& shadow() const;
  // The writes under way, from their request head to the end of their
  // upload (pending_writes.h).
  const std::shared_ptr<PendingWrites>& pending_writes() const;
  MonoInstant mono_now() const;
  std::chrono::milliseconds empty_file_wait() const;
  // The lock that one node's cache fill holds, made on first use and kept
  // while the state lives, so that opens of one node fetch it once.
  std::shared_ptr<runtime::AsyncMutex> download_lock(std::string_view node_id) const;

  // "BmFs({base address of the client})".
  std::string debug_text() const;

 private:
  explicit BmFs(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

// Search results with unique names: the n-th result (n from 2) of a name, as
// the server sent it, is named "{stem} ({n}){extension}", the extension
// beginning at the last "." unless that is the name's first character.
// Counting looks at the server's names only.
void unique_search_names(std::vector<api::Node>& nodes);

}  // namespace bm::drive
