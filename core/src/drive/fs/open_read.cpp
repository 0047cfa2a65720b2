#include "drive/fs/open_read.h"

#include "cache/content_cache.h"
#include "drive/fs/cache_fill.h"
#include "drive/fs/names.h"
#include "drive/fs/pending_writes.h"
#include "drive/fs/resolve.h"
#include "policy/policy_store.h"
#include "runtime/async_lock.h"

namespace bm::drive {

CoreError download_forbidden(const api::Node& node) {
  std::string titles;
  for (const auto& label : node.labels) {
    if (!label.title) continue;
    if (!titles.empty()) titles += "», «";
    titles += *label.title;
  }
  api::ErrorDetail detail;
  detail.code = "download_forbidden";
  detail.message = titles.empty()
                       ? "Скачивание файла «" + node.name + "» запрещено сервером"
                       : "Скачивание файла «" + node.name + "» запрещено меткой «" + titles + "»";
  return CoreError::api(std::move(detail), 403);
}

bool reads_through_cache(const BmFs& fs, const api::Node& node,
                         const std::optional<std::string>& version_id) {
  const auto& cache = fs.content_cache();
  // A file the cache cannot hold within its limit would be trimmed away
  // again the moment it is stored: it is read from the server instead.
  auto fits = [&](uint64_t size) {
    return size <= kCacheableBytes && size <= cache->limit_bytes();
  };
  return cache && fs.policy()->offline_allowed() && (!node.size || fits(*node.size)) &&
         node.can.offline && !cache->is_locked() && !version_id;
}

boost::asio::awaitable<Result<std::unique_ptr<DavReader>>> open_for_read(
    const BmFs& fs, api::Node node, std::optional<std::string> version_id) {
  using Reader = std::unique_ptr<DavReader>;
  if (!node.can.download) co_return download_forbidden(node);
  if (!reads_through_cache(fs, node, version_id)) {
    Reader range =
        std::make_unique<RangeReader>(fs.shared_client(), std::move(node), std::move(version_id));
    co_return range;
  }
  const std::shared_ptr<cache::ContentCache>& cache = fs.content_cache();
  const Timestamp modified = node.modified_at.value_or(Timestamp{});
  auto cached = [&](cache::CacheFileReader reader) -> Reader {
    return std::make_unique<CachedReader>(cache, std::move(reader), modified);
  };
  if (auto found = co_await open_cached_copy(*cache, node.id, cache_version_key(node))) {
    co_return cached(std::move(*found));
  }
  // One fetch per node: a second open waits here and then finds the copy
  // the first one made.
  std::shared_ptr<runtime::AsyncMutex> lock = fs.download_lock(node.id);
  runtime::AsyncMutexGuard held = co_await lock->lock();
  if (auto found = co_await open_cached_copy(*cache, node.id, cache_version_key(node))) {
    co_return cached(std::move(*found));
  }
  auto fetched = co_await fetch_into_cache(fs, node);
  if (!fetched) co_return std::move(fetched).error();
  if (fetched->transformed) {
    BmMeta meta = BmMeta::file(fetched->transformed->size(), modified);
    Reader mem = std::make_unique<MemReader>(std::move(fetched->transformed), meta);
    co_return mem;
  }
  // The file is opened now: a write of the node that lands meanwhile drops
  // the copy, and a reader that opened it later would find nothing after
  // its answer's head went out.
  if (auto opened = co_await open_new_copy(*cache, std::move(*fetched->entry))) {
    co_return cached(std::move(*opened));
  }
  // Dropped before it opened: the version is read from the server by
  // ranges, which keeps to it.
  Reader range =
      std::make_unique<RangeReader>(fs.shared_client(), std::move(node), std::move(version_id));
  co_return range;
}

boost::asio::awaitable<FsResult<std::unique_ptr<DavReader>>> open_read(const BmFs& fs,
                                                                       std::string_view path) {
  std::vector<std::string> c = path_components(path);
  if (!c.empty() && c.back() == ".localized") co_return FsError::NotFound;
  std::optional<ShadowEntry> shadowed = fs.shadow().get(c);
  auto shadow_reader = [](ShadowEntry e) -> std::unique_ptr<DavReader> {
    BmMeta meta = BmMeta::file(e.data.size(), e.modified);
    return std::make_unique<MemReader>(std::make_shared<const std::string>(std::move(e.data)),
                                       meta);
  };
  if (is_os_junk_name(c) || is_root_hint_file(c)) {
    if (!shadowed || shadowed->is_dir) co_return FsError::NotFound;
    co_return shadow_reader(std::move(*shadowed));
  }
  if (shadowed && !shadowed->is_dir) co_return shadow_reader(std::move(*shadowed));
  auto target = co_await resolve_dav_path(fs, c);
  if (!target) {
    // A new file whose upload runs reads as the bytes that arrived.
    if (auto pending = co_await pending_new_file(fs, c, target.error())) {
      BmMeta meta = BmMeta::file(pending->size, pending->modified);
      std::unique_ptr<DavReader> reader;
      if (pending->spool) {
        reader = std::make_unique<SpoolReader>(std::move(pending->spool), meta);
      } else {
        reader = std::make_unique<MemReader>(std::move(pending->bytes), meta);
      }
      co_return reader;
    }
    co_return fs_error(std::move(target).error());
  }
  using Kind = DriveTarget::Kind;
  Result<std::unique_ptr<DavReader>> opened = CoreError::other("");
  if ((target->kind == Kind::Item || target->kind == Kind::SearchHit) &&
      !target->node->is_folder()) {
    opened = co_await open_for_read(fs, std::move(*target->node), std::nullopt);
  } else if (target->kind == Kind::VersionEntry) {
    api::Node copy = std::move(*target->node);
    copy.size = target->version->size;
    if (target->version->version_id) copy.etag = *target->version->version_id;
    opened = co_await open_for_read(fs, std::move(copy), target->version->version_id);
  } else {
    co_return FsError::Forbidden;
  }
  if (!opened) co_return fs_error(std::move(opened).error());
  co_return std::move(opened).value();
}

}  // namespace bm::drive
