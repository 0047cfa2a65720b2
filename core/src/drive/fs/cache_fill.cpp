/*
 * Finds a readable cached copy of a node's content, or downloads the content whole and turns it
 * into a new cache entry. The steps fit together in this order: open_cached_copy with the key from
 * cache_version_key; when that gives nothing, fetch_into_cache to download, check and commit; then
 * open_new_copy on the entry it returned. Disk and hashing work goes through
 * runtime::spawn_blocking to keep it off the async tasks' threads.
 */
#include "drive/fs/cache_fill.h"

#include <span>

#include "cache/cache_async.h"
#include "cache/content_cache.h"
#include "client/ops/content.h"
#include "crypto/checksum.h"
#include "drive/fs/meta.h"
#include "encoding/ascii_case.h"
#include "log/log.h"
#include "runtime/runtime.h"

namespace bm::drive {
namespace {

namespace asio = boost::asio;

constexpr std::string_view kTarget = "bm_core::webdav::fs";

}  // namespace

std::string cache_version_key(const api::Node& node) { return node.version_id.value_or(node.etag); }

asio::awaitable<std::optional<cache::CacheFileReader>> open_cached_copy(cache::ContentCache& cache,
                                                                        std::string node_id,
                                                                        std::string version_key) {
  // Capturing by reference works because the parameters live in the coroutine's frame, which stays
  // suspended at the co_await until the probe has run.
  auto probe = [&]() -> std::optional<cache::CacheFileReader> {
    auto entry = cache.lookup(node_id, version_key);
    if (!entry) return std::nullopt;
    // The reader keeps the first block it opened for the reads to come.
    cache::CacheFileReader reader = cache.reader(std::move(*entry));
    auto first = reader.read_range(0, 1);
    if (first) return std::optional<cache::CacheFileReader>(std::move(reader));
    log::warn(kTarget, "кеш файла не читается (" + first.error().display() + "), скачиваем заново",
              {{"node", node_id}});
    cache.remove_node(node_id);
    return std::nullopt;
  };
  co_return co_await runtime::spawn_blocking(std::move(probe));
}

asio::awaitable<std::optional<cache::CacheFileReader>> open_new_copy(cache::ContentCache& cache,
                                                                     cache::CacheEntry entry) {
  auto open = [&cache, &entry]() -> std::optional<cache::CacheFileReader> {
    // The entry is moved out, so the lambda can run only once. A failed read here removes nothing
    // and logs nothing, unlike in open_cached_copy.
    cache::CacheFileReader reader = cache.reader(std::move(entry));
    if (!reader.read_range(0, 1)) return std::nullopt;
    return std::optional<cache::CacheFileReader>(std::move(reader));
  };
  co_return co_await runtime::spawn_blocking(std::move(open));
}

asio::awaitable<Result<FetchedContent>> fetch_into_cache(const BmFs& fs, const api::Node& node) {
  cache::ContentCache& cache = *fs.content_cache();
  const client::DownloadOptions whole;
  auto answer = co_await client::download(fs.client(), node.id, whole);
  if (!answer) co_return std::move(answer).error();
  if (!answer->body) co_return CoreError::contract("ответ без содержимого");
  const bool transformed = answer->transformed.has_value();
  // A node listed before its newest version arrived downloads as that
  // version: the answer's own tag names what came, and its length is not the
  // node's. It is kept under that tag, so that it never passes for the
  // version the listing named.
  const bool newer = answer->etag && bare_etag(*answer->etag) != bare_etag(node.etag);
  const std::string version_key = newer ? *answer->etag : cache_version_key(node);
  const std::string etag = newer ? *answer->etag : node.etag;
  // Only content bound for the cache needs it unlocked; transformed content stays in memory and
  // goes on.
  if (!transformed && cache.is_locked()) {
    co_return CoreError::message("кеш закрыт до связи с сервером");
  }

  // The writer removes its unfinished file when it is dropped, so every
  // early return below leaves nothing behind.
  std::optional<cache::CacheFileWriter> writer;
  if (!transformed) {
    auto begin = [&] { return cache.begin_write(node.id, version_key, etag, false); };
    auto made = co_await runtime::spawn_blocking(std::move(begin));
    if (!made) co_return std::move(made).error();
    writer.emplace(std::move(made).value());
  }
  auto memory = std::make_shared<std::string>();
  // The first flag follows the header's presence, the same condition under which sha256_hex is
  // read below.
  crypto::RunningChecksum sum(answer->sha256.has_value(), false);
  uint64_t received = 0;
  for (;;) {
    auto chunk = co_await answer->body->next_chunk();
    if (!chunk) co_return std::move(chunk).error();
    if (!*chunk) break;
    const transport::Bytes& bytes = **chunk;
    received += bytes.size();
    // Checked before the chunk is stored, so the one that crosses the limit is neither written nor
    // kept in memory. Exactly 67108864 bytes still pass; one more fails.
    if (received > kCacheableBytes) {
      co_return CoreError::contract("содержимое больше 64 МиБ, в кеш не берём");
    }
    // Each chunk's job is awaited before the next chunk is read, which keeps the hash and the file
    // in order of arrival and the captured references valid.
    auto take = [&]() -> Status {
      sum.update(bytes);
      if (!writer) {
        memory->append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return Status{};
      }
      return writer->append(bytes);
    };
    if (auto st = co_await runtime::spawn_blocking(std::move(take)); !st) {
      co_return std::move(st).error();
    }
  }
  // The node's size describes the listed version as stored, so it can't judge a transformed or
  // newer answer. A node of 1000 bytes whose body ends after 900 fails here.
  if (!transformed && !newer && node.size && received != *node.size) {
    co_return CoreError::checksum("получено " + std::to_string(received) + " байт вместо " +
                                  std::to_string(*node.size));
  }
  if (answer->sha256) {
    auto finish = [&sum] { return sum.sha256_hex(); };
    std::string got = co_await runtime::spawn_blocking(std::move(finish));
    // The header's hex may come in capitals, so it is lowered before the comparison.
    if (got != ascii_lower(*answer->sha256)) {
      co_return CoreError::checksum("SHA-256 не совпал с x-bm-sha256");
    }
  }
  FetchedContent out;
  // No writer means the answer was transformed, so a success sets exactly one of the two fields.
  if (!writer) {
    out.transformed = std::move(memory);
    co_return out;
  }
  auto entry = co_await cache::commit_async(cache, std::move(*writer));
  if (!entry) co_return std::move(entry).error();
  out.entry = std::move(entry).value();
  co_return out;
}

}  // namespace bm::drive
