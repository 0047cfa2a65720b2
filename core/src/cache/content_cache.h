#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cache/cache_entry.h"
#include "cache/cache_file.h"
#include "cache/cache_key.h"
#include "cache/key_slot.h"
#include "db/sqlite.h"
#include "error/result.h"

namespace bm {
class SecretStore;
namespace runtime {
class AsyncMutex;
}
}  // namespace bm

namespace bm::cache {

// The current time in whole Unix seconds (UTC).
int64_t unix_now();

using Clock = std::function<int64_t()>;

// The encrypted content cache of one instance: a folder of cache files
// (cache_file.h) and the SQLite index "index.sqlite" beside them that says
// which file holds which version of which server node, how large it is and
// when it was made and last used.
//
// One ContentCache is made when the instance starts and is shared by all its
// users for the service's whole life. Every method may be called from any
// thread. The index and file work blocks: async callers go through
// cache_async.h, which runs it on the runtime's blocking pool.
//
// The key slot (key_slot.h) holds the content key; an empty slot, or a
// server-bound key past its grace deadline, makes the cache count as locked.
// While locked, lookups find nothing and files cannot be read or written, but
// the index still works: eviction, expiry, clearing and the counts.
class ContentCache {
 public:
  // Opens (creating when absent) "index.sqlite" in `dir`, in WAL mode, with
  // its table and index. Failure: "индекс кеша: {}" (Message) with SQLite's
  // text. The folder itself must exist. `clock` gives the current Unix
  // seconds for every time the cache records or compares.
  static Result<std::shared_ptr<ContentCache>> open(std::filesystem::path dir,
                                                    std::shared_ptr<const ContentKey> key,
                                                    bool on_grace, int64_t grace_deadline,
                                                    uint64_t limit_bytes, Clock clock = unix_now);

  ContentCache(const ContentCache&) = delete;
  ContentCache& operator=(const ContentCache&) = delete;
  ~ContentCache();

  // The entry of this node version, with its last use set to now; none when
  // the cache is locked (the index is then not touched), when there is no
  // row or on any failure. A row whose file has gone is dropped.
  std::optional<CacheEntry> lookup(std::string_view node_id, std::string_view version_id);
  // Records a finished file (its path is ignored and derived from the id).
  // Rows of the same node and version are replaced in the same transaction,
  // and their files are deleted, so no file stays behind outside the index.
  // Failure: "индекс кеша: {}" (Message).
  Status insert(const CacheEntry& entry);
  // Deletes the files and rows; failures are swallowed.
  void remove_node(std::string_view node_id);
  // The same for several nodes at once: one index lock for the lookups and
  // one transaction per few hundred rows, however many nodes there are.
  void remove_nodes(std::span<const std::string_view> node_ids);
  void remove_entry(std::string_view id);
  // Removes entries, least recently used first (the older one first among
  // equal use times), until the total size is within the limit; gives the
  // number removed. Ends early when the index refuses a removal.
  uint64_t evict_to_limit();
  // Removes transformed entries created at least `lifetime_s` seconds ago;
  // gives the number removed.
  uint64_t expire_transformed(uint64_t lifetime_s);
  // Empties the index, then deletes every ".bmc" and ".part" file of the
  // folder; gives the number of files deleted. An index failure
  // ("индекс кеша: {}", Message) deletes no file.
  Result<uint64_t> clear();
  // Row count and sum of sizes; 0 when the query fails.
  uint64_t count();
  uint64_t total_size();

  uint64_t limit_bytes() const { return limit_.load(); }
  void set_limit_bytes(uint64_t limit) { limit_.store(limit); }

  // Locked: empty slot, or a server-bound key whose deadline has passed
  // (strictly: now > deadline).
  bool is_locked() const;
  // The server-bound flag.
  bool on_grace() const { return bound_.load(); }
  int64_t grace_deadline() const { return deadline_.load(); }

  // Starts a new cache file for a content version (cache_file.h). Its
  // blocks are sealed and written by the cache's own threads, which serve
  // every file being written.
  Result<CacheFileWriter> begin_write(std::string node_id, std::string version_id, std::string etag,
                                      bool transformed) const;
  // Finishes the file, records it in the index and trims the cache to its
  // limit; gives the recorded entry.
  Result<CacheEntry> commit(CacheFileWriter writer);
  // A reader that keeps its file open and its last block decrypted.
  CacheFileReader reader(CacheEntry entry) const;
  // One range of one entry's content, read through a fresh reader.
  Result<std::vector<uint8_t>> read_range(const CacheEntry& entry, uint64_t offset,
                                          uint64_t length) const;

  // Binds the content key to the server's key (the outcome says how), or
  // empties the slot when the storage no longer has a server key; both keep
  // the key's secrets in `store` (key_binding.h decides, this carries out).
  // Bindings of one cache run one at a time: two interleaved rotations could
  // otherwise leave one new key in the slot and the other in the store.
  boost::asio::awaitable<Result<CacheKeyState>> bind_server_key(SecretStore& store,
                                                                std::string server_text,
                                                                uint64_t grace_s, int64_t now);
  boost::asio::awaitable<Status> unbind_server_key(SecretStore& store);

  const std::shared_ptr<KeySlot>& key_slot() const { return slot_; }
  // Arms or disarms the grace deadline (written by the key binding only).
  void set_binding(bool server_bound, int64_t deadline) {
    deadline_.store(deadline);
    bound_.store(server_bound);
  }

  const std::filesystem::path& dir() const { return dir_; }
  int64_t now() const { return clock_(); }
  // "ContentCache(<folder>)"
  std::string debug_text() const;

 private:
  struct Victim {
    std::string id;
    uint64_t size = 0;
  };
  struct Statements;

  ContentCache(std::filesystem::path dir, sqlite::Database db, std::unique_ptr<Statements> st,
               std::shared_ptr<const ContentKey> key, bool on_grace, int64_t deadline,
               uint64_t limit, Clock clock);

  // Deletes the victims' files, then their rows in transactions of a few
  // hundred. Stops at the first transaction the index refuses. Gives the
  // rows deleted; `freed` gets the sizes of the victims no longer in the
  // index.
  uint64_t remove_victims(const std::vector<Victim>& victims, uint64_t* freed);
  std::vector<Victim> select_ids(sqlite::Statement& st);
  // Appends the rows of `st` to `out`; on a failed step nothing is kept of
  // this query's rows.
  void append_ids(sqlite::Statement& st, std::vector<Victim>& out);

  const std::filesystem::path dir_;
  std::mutex db_mutex_;
  sqlite::Database db_;
  std::unique_ptr<Statements> st_;  // guarded by db_mutex_
  std::shared_ptr<KeySlot> slot_;
  std::atomic<bool> bound_;
  std::atomic<int64_t> deadline_;
  std::atomic<uint64_t> limit_;
  Clock clock_;
  std::unique_ptr<runtime::AsyncMutex> bind_mutex_;
  // Started with the first file that needs them, joined when the cache and
  // the last writer are gone.
  std::shared_ptr<WritePool> write_pool_;
};

}  // namespace bm::cache
