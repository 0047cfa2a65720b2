#pragma once

// Awaitable forms of the cache's blocking operations: each runs the
// synchronous call on the runtime's blocking pool and resumes the caller on
// its own executor. Arguments passed by reference must outlive the await
// (they do when they live in the awaiting coroutine's frame).

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cache/cache_file.h"
#include "cache/content_cache.h"
#include "runtime/runtime.h"

namespace bm::cache {

inline boost::asio::awaitable<std::optional<CacheEntry>> lookup_async(ContentCache& cache,
                                                                      std::string node_id,
                                                                      std::string version_id) {
  auto fn = [&] { return cache.lookup(node_id, version_id); };
  co_return co_await runtime::spawn_blocking(std::move(fn));
}

inline boost::asio::awaitable<Status> append_async(CacheFileWriter& writer,
                                                   std::span<const uint8_t> data) {
  auto fn = [&] { return writer.append(data); };
  co_return co_await runtime::spawn_blocking(std::move(fn));
}

inline boost::asio::awaitable<Status> write_block_async(CacheFileWriter& writer) {
  auto fn = [&] { return writer.write_block(); };
  co_return co_await runtime::spawn_blocking(std::move(fn));
}

// Finishes the file, records it and trims the cache to its limit.
inline boost::asio::awaitable<Result<CacheEntry>> commit_async(ContentCache& cache,
                                                               CacheFileWriter writer) {
  auto fn = [&] { return cache.commit(std::move(writer)); };
  co_return co_await runtime::spawn_blocking(std::move(fn));
}

inline boost::asio::awaitable<Result<std::vector<uint8_t>>> read_range_async(
    CacheFileReader& reader, uint64_t offset, uint64_t length) {
  auto fn = [&] { return reader.read_range(offset, length); };
  co_return co_await runtime::spawn_blocking(std::move(fn));
}

inline boost::asio::awaitable<Result<std::vector<uint8_t>>> read_range_async(
    const ContentCache& cache, CacheEntry entry, uint64_t offset, uint64_t length) {
  auto fn = [&] { return cache.read_range(entry, offset, length); };
  co_return co_await runtime::spawn_blocking(std::move(fn));
}

inline boost::asio::awaitable<uint64_t> evict_to_limit_async(ContentCache& cache) {
  auto fn = [&] { return cache.evict_to_limit(); };
  co_return co_await runtime::spawn_blocking(std::move(fn));
}

inline boost::asio::awaitable<uint64_t> expire_transformed_async(ContentCache& cache,
                                                                 uint64_t lifetime_s) {
  auto fn = [&] { return cache.expire_transformed(lifetime_s); };
  co_return co_await runtime::spawn_blocking(std::move(fn));
}

inline boost::asio::awaitable<Result<uint64_t>> clear_async(ContentCache& cache) {
  auto fn = [&] { return cache.clear(); };
  co_return co_await runtime::spawn_blocking(std::move(fn));
}

}  // namespace bm::cache
