#pragma once

// The file objects that serve a drive file's content to the WebDAV handler:
// a reader over a copy in the encrypted content cache, an in-memory reader
// (shadow files, transformed content) and a reader that fetches byte ranges
// of one server version. Each lives for one request and is used by one
// request at a time.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/node.h"
#include "cache/cache_entry.h"
#include "cache/cache_file.h"
#include "drive/fs/fs_result.h"
#include "drive/fs/meta.h"
#include "drive/fs/put_spool.h"

namespace bm::client {
class ApiClient;
}
namespace bm::cache {
class ContentCache;
}

namespace bm::drive {

// A piece of a shared, unchanging buffer; handing one out copies nothing.
// `owner` keeps the `size` bytes at `bytes` alive.
struct ByteSlice {
  std::shared_ptr<const void> owner;
  const char* bytes = nullptr;
  size_t size = 0;

  // `count` bytes of `data` from `offset` (both inside it).
  static ByteSlice of(std::shared_ptr<const std::string> data, size_t offset, size_t count) {
    const char* at = data->data() + offset;
    return ByteSlice{std::move(data), at, count};
  }

  std::string_view view() const { return std::string_view(bytes, size); }
  bool empty() const { return size == 0; }
};

class DavReader {
 public:
  virtual ~DavReader() = default;
  // At most `count` bytes from the position, which advances by what was
  // returned; an empty slice at the end.
  virtual boost::asio::awaitable<FsResult<ByteSlice>> read(size_t count) = 0;
  // The same as one or more pieces in order, so that a reader that holds its
  // content in several buffers hands them all out at once; none at the end.
  // By default the one piece of read().
  virtual boost::asio::awaitable<FsResult<std::vector<ByteSlice>>> read_pieces(size_t count);
  // From the start; no upper bound (reads past the end give nothing).
  virtual uint64_t seek(uint64_t pos) = 0;
  // The caller will read `length` bytes from the position on, in order, so
  // a reader may prepare that far ahead; by default nothing.
  virtual void expect(uint64_t length) { (void)length; }
  virtual BmMeta metadata() const = 0;
};

// The whole content in memory.
class MemReader final : public DavReader {
 public:
  MemReader(std::shared_ptr<const std::string> data, BmMeta meta)
      : data_(std::move(data)), meta_(std::move(meta)) {}
  boost::asio::awaitable<FsResult<ByteSlice>> read(size_t count) override;
  uint64_t seek(uint64_t pos) override { return pos_ = pos; }
  BmMeta metadata() const override { return meta_; }

 private:
  std::shared_ptr<const std::string> data_;
  BmMeta meta_;
  uint64_t pos_ = 0;
};

// A copy in the encrypted content cache. Reads decrypt on the blocking pool
// through one cache file reader that keeps the file open and opens the next
// blocks ahead, so a sequential read of the whole file opens each block
// once. read_pieces hands out the buffers the blocks were opened into, and
// takes the blocks already opened ahead without leaving the caller's thread. Its metadata is the
// copy's size and entity tag with the node's modification time (the cache keeps none of its own).
class CachedReader final : public DavReader {
 public:
  CachedReader(std::shared_ptr<cache::ContentCache> cache, cache::CacheEntry entry,
               Timestamp modified);
  // Over a reader of the cache's already open (what open_cached_copy gives).
  CachedReader(std::shared_ptr<cache::ContentCache> cache, cache::CacheFileReader reader,
               Timestamp modified);
  boost::asio::awaitable<FsResult<ByteSlice>> read(size_t count) override;
  boost::asio::awaitable<FsResult<std::vector<ByteSlice>>> read_pieces(size_t count) override;
  uint64_t seek(uint64_t pos) override { return pos_ = pos; }
  // The reader's threads open the blocks of the whole run ahead, from the
  // first read on.
  void expect(uint64_t length) override { reader_.expect(pos_, length); }
  BmMeta metadata() const override;

  const cache::CacheEntry& entry() const { return reader_.entry(); }

 private:
  std::shared_ptr<cache::ContentCache> cache_;
  cache::CacheFileReader reader_;
  Timestamp modified_;
  uint64_t pos_ = 0;
};

// Byte ranges of one server file (or one stored version of it), fetched in
// pieces of at least 4 MiB; reads inside the last piece cost no request.
// The reader keeps to one version: every answer must carry the node's
// entity tag and, for a 206, a Content-Range that starts at the position
// asked for; anything else fails the read instead of mixing versions. When
// the current content changed on the server meanwhile, the reader asks for
// the node's version (its version_id) from then on.
class RangeReader final : public DavReader {
 public:
  static constexpr size_t kMinFetch = 4 * 1024 * 1024;

  RangeReader(std::shared_ptr<client::ApiClient> client, api::Node node,
              std::optional<std::string> version_id);
  boost::asio::awaitable<FsResult<ByteSlice>> read(size_t count) override;
  uint64_t seek(uint64_t pos) override { return pos_ = pos; }
  BmMeta metadata() const override { return node_meta(node_); }

 private:
  std::shared_ptr<client::ApiClient> client_;
  api::Node node_;
  std::optional<std::string> version_id_;
  uint64_t pos_ = 0;
  std::shared_ptr<const std::string> buf_ = std::make_shared<const std::string>();
  uint64_t buf_start_ = 0;
};

// A new file's body in its spool while its upload runs: the bytes as they
// arrived, opened from their seal on the blocking pool.
class SpoolReader final : public DavReader {
 public:
  SpoolReader(std::shared_ptr<const PutSpool> spool, BmMeta meta)
      : spool_(std::move(spool)), meta_(std::move(meta)) {}
  boost::asio::awaitable<FsResult<ByteSlice>> read(size_t count) override;
  uint64_t seek(uint64_t pos) override { return pos_ = pos; }
  BmMeta metadata() const override { return meta_; }

 private:
  std::shared_ptr<const PutSpool> spool_;
  BmMeta meta_;
  uint64_t pos_ = 0;
};

// The first byte position of a "bytes F-L/S" Content-Range, when it reads.
std::optional<uint64_t> content_range_start(std::string_view value);

}  // namespace bm::drive
