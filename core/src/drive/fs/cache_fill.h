#pragma once

// Bringing one server file into the encrypted content cache for the drive's
// readers: finding a readable copy, and fetching the whole content into a
// new one.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/node.h"
#include "cache/cache_entry.h"
#include "cache/cache_file.h"
#include "drive/fs/bm_fs.h"
#include "error/result.h"

namespace bm::drive {

// The largest content the drive keeps in the cache (and holds in memory when
// the server transforms it): 64 MiB.
inline constexpr uint64_t kCacheableBytes = 64ull * 1024 * 1024;

// The cache's version key of a node's current content: its version_id, else
// its etag.
std::string cache_version_key(const api::Node& node);

// The cached copy of (node, version key) when there is one that reads: its
// first byte is read back, and the reader that read it is handed over with
// its first block open. A copy that does not read logs "кеш файла не
// читается ({error}), скачиваем заново" (node=…), loses every entry of the
// node and gives nothing, so that the caller fetches it again.
boost::asio::awaitable<std::optional<cache::CacheFileReader>> open_cached_copy(
    cache::ContentCache& cache, std::string node_id, std::string version_key);

// A reader of an entry just made with its file open, so that the copy reads
// whole even when the entry is dropped the moment after (a write of the
// node landed); nothing when the file is gone already.
boost::asio::awaitable<std::optional<cache::CacheFileReader>> open_new_copy(
    cache::ContentCache& cache, cache::CacheEntry entry);

// What a fetch gave: a new cache entry, or the content itself when the
// server marked the answer transformed (such content is never cached).
struct FetchedContent {
  std::optional<cache::CacheEntry> entry;
  std::shared_ptr<const std::string> transformed;
};

// Fetches the node's current content whole (the drive's cache must be set)
// and, unless the answer is transformed, writes it into a new cache file.
// The file enters the index only after its checks: at most 64 MiB arrived,
// the length equals the node's size when it has one, and the SHA-256 equals
// x-bm-sha256 when the answer sends it (transformed content is checked
// against the header too). Any failure removes the unfinished file and
// records nothing:
//   the download's error; the body's error; "кеш закрыт до связи с
//   сервером" (Message) when the cache locked before the write; Contract
//   "содержимое больше 64 МиБ, в кеш не берём"; Checksum "получено {n} байт
//   вместо {size}"; Checksum "SHA-256 не совпал с x-bm-sha256"; the cache
//   file's and the index's errors.
// The caller holds the node's download lock.
boost::asio::awaitable<Result<FetchedContent>> fetch_into_cache(const BmFs& fs,
                                                                const api::Node& node);

}  // namespace bm::drive
