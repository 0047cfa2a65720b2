/*
 * Serves file content from memory, from the content cache, from a spool on disk or from the
 * server, behind one read interface. Each reader keeps its own position, which seek() sets without
 * a check, so a read first compares it with the size and gives an empty result past the end. Disk
 * reads and decryption are sent to the blocking pool, and the position moves only after a read
 * succeeded. Results are slices that share ownership of their buffer, so they stay valid after the
 * reader has moved on to another one.
 */
#include "drive/fs/readers.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>

#include "cache/content_cache.h"
#include "client/api_client.h"
#include "client/ops/content.h"
#include "drive/fs/drive_errors.h"
#include "log/log.h"
#include "runtime/runtime.h"
#include "transport/http_message.h"

namespace bm::drive {
namespace {

// Clamps a request to the data instead of failing: with 10 bytes, from 8 and count 5 give the last
// 2, and from 12 gives an empty slice. The check on `from` must come first, or the subtraction
// below would wrap.
ByteSlice slice_of(const std::shared_ptr<const std::string>& data, uint64_t from, size_t count) {
  if (from >= data->size() || count == 0) return ByteSlice::of(data, 0, 0);
  size_t n = std::min<uint64_t>(count, data->size() - from);
  return ByteSlice::of(data, static_cast<size_t>(from), n);
}

std::vector<ByteSlice> slices_of(std::vector<cache::LentBytes> lent) {
  std::vector<ByteSlice> out;
  out.reserve(lent.size());
  for (auto& piece : lent) {
    // The address is taken before the owner is moved out, since the moved-from pointer no longer
    // holds it.
    const char* at = reinterpret_cast<const char*>(piece.bytes.get());
    out.push_back(ByteSlice{std::move(piece.bytes), at, piece.size});
  }
  return out;
}

}  // namespace

boost::asio::awaitable<FsResult<std::vector<ByteSlice>>> DavReader::read_pieces(size_t count) {
  auto piece = co_await read(count);
  if (!piece) co_return piece.error();
  std::vector<ByteSlice> out;
  // An empty slice means the end, which this interface shows as no pieces, so it must not be
  // passed on as a piece.
  if (!piece->empty()) out.push_back(std::move(piece).value());
  co_return out;
}

boost::asio::awaitable<FsResult<ByteSlice>> MemReader::read(size_t count) {
  ByteSlice s = slice_of(data_, pos_, count);
  pos_ += s.size;
  co_return s;
}

// cache_ is declared before reader_ and so is initialized first. The reader has to be made through
// cache_, because the parameter `cache` is already moved from by then.
CachedReader::CachedReader(std::shared_ptr<cache::ContentCache> cache, cache::CacheEntry entry,
                           Timestamp modified)
    : cache_(std::move(cache)), reader_(cache_->reader(std::move(entry))), modified_(modified) {}

CachedReader::CachedReader(std::shared_ptr<cache::ContentCache> cache,
                           cache::CacheFileReader reader, Timestamp modified)
    : cache_(std::move(cache)), reader_(std::move(reader)), modified_(modified) {}

boost::asio::awaitable<FsResult<ByteSlice>> CachedReader::read(size_t count) {
  const uint64_t size = reader_.entry().size;
  if (pos_ >= size || count == 0) co_return ByteSlice{};
  // Sized to what is left, so a large `count` near the end allocates no more than needed: at
  // position 90 of 100, a count of 64 gives a buffer of 10.
  auto buf = std::make_shared<std::string>(std::min<uint64_t>(count, size - pos_), '\0');
  // Capturing `this` and the local buffer by reference works because the coroutine stays
  // suspended, with its frame alive, until the blocking call is done.
  auto fill = [this, &buf] {
    return reader_.read_into(pos_, std::span(reinterpret_cast<uint8_t*>(buf->data()), buf->size()));
  };
  auto got = co_await runtime::spawn_blocking(std::move(fill));
  if (!got) co_return fs_error(std::move(got).error());
  // The reader may give fewer bytes than asked for; the buffer is cut to them so that no zero
  // filling is served as content.
  buf->resize(*got);
  pos_ += *got;
  co_return ByteSlice::of(std::move(buf), 0, *got);
}

boost::asio::awaitable<FsResult<std::vector<ByteSlice>>> CachedReader::read_pieces(size_t count) {
  const uint64_t size = reader_.entry().size;
  if (pos_ >= size || count == 0) co_return std::vector<ByteSlice>{};
  // Blocks the reader's threads have opened are handed out here; the pool
  // is for the blocks still to open.
  std::vector<cache::LentBytes> ready = reader_.lend_ready(pos_, count);
  // Ready blocks are returned even when they cover less than `count`; the caller gets the rest
  // with its next call. Only when there are none does the read go to the pool.
  if (ready.empty()) {
    auto lend = [this, count] { return reader_.lend(pos_, count); };
    auto got = co_await runtime::spawn_blocking(std::move(lend));
    if (!got) co_return fs_error(std::move(got).error());
    ready = std::move(got).value();
  }
  // The position advances by the sizes handed out, not by `count`, so the next read starts right
  // after the last piece. This must precede slices_of(), which takes the vector.
  for (const auto& piece : ready) pos_ += piece.size;
  co_return slices_of(std::move(ready));
}

BmMeta CachedReader::metadata() const {
  BmMeta meta = BmMeta::file(reader_.entry().size, modified_);
  meta.etag = bare_etag(reader_.entry().etag);
  return meta;
}

boost::asio::awaitable<FsResult<ByteSlice>> SpoolReader::read(size_t count) {
  const uint64_t size = spool_->size();
  if (pos_ >= size || count == 0) co_return ByteSlice{};
  // One read is capped at 4 MiB, which bounds the buffer whatever the caller asks for. In a 10 MiB
  // spool at position 8 MiB, a count of 8 MiB gives 2 MiB.
  const size_t n = static_cast<size_t>(std::min<uint64_t>({count, size - pos_, 4u << 20}));
  const uint64_t at = pos_;
  std::shared_ptr<const PutSpool> spool = spool_;
  // The job holds its own copies of the spool pointer, offset and length, so it touches nothing of
  // the reader. Its share of the spool also keeps the file from being removed while it reads.
  auto fill = [spool, at, n]() -> FsResult<std::shared_ptr<const std::string>> {
    int fd = ::open(spool->path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return FsError::GeneralFailure;
    auto buf = std::make_shared<std::string>(n, '\0');
    size_t got = 0;
    while (got < n) {
      ssize_t r = ::pread(fd, buf->data() + got, n - got, static_cast<off_t>(at + got));
      if (r < 0 && errno == EINTR) continue;
      // An error or an early end of file only leaves the loop, so that the descriptor is closed
      // before the length check turns the short read into a failure.
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    ::close(fd);
    if (got != n) return FsError::GeneralFailure;
    // The offset must be the one the bytes were sealed at in append(); here that is the read
    // position, as spool offsets equal body offsets.
    spool->cipher()->apply(at, std::span(reinterpret_cast<uint8_t*>(buf->data()), n));
    return std::shared_ptr<const std::string>(std::move(buf));
  };
  auto got = co_await runtime::spawn_blocking(std::move(fill));
  if (!got) co_return got.error();
  pos_ += n;
  co_return ByteSlice::of(std::move(got).value(), 0, n);
}

std::optional<uint64_t> content_range_start(std::string_view v) {
  if (!v.starts_with("bytes ")) return std::nullopt;
  v.remove_prefix(6);
  uint64_t n = 0;
  size_t i = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    // Checked before multiplying, so that n * 10 + 9 still fits in 64 bits.
    if (n > (UINT64_MAX - 9) / 10) return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(v[i] - '0');
  }
  if (i == 0 || i >= v.size() || v[i] != '-') return std::nullopt;
  return n;
}

RangeReader::RangeReader(std::shared_ptr<client::ApiClient> client, api::Node node,
                         std::optional<std::string> version_id)
    : client_(std::move(client)), node_(std::move(node)), version_id_(std::move(version_id)) {}

boost::asio::awaitable<FsResult<ByteSlice>> RangeReader::read(size_t count) {
  const uint64_t size = node_.size.value_or(0);
  if (pos_ >= size || count == 0) co_return ByteSlice::of(buf_, 0, 0);
  // A new request is made only when the position lies outside the buffered piece, whether by
  // reading on or by a seek.
  if (!(buf_start_ <= pos_ && pos_ < buf_start_ + buf_->size())) {
    size_t chunk = std::max(count, kMinFetch);
    uint64_t end = std::min<uint64_t>(size, pos_ + chunk);
    client::DownloadOptions options;
    // The range's end is inclusive, hence the minus one: a small read at 0 of a 10 MiB file asks
    // for bytes 0 to 4194303.
    options.range = client::DownloadOptions::Range{pos_, end - 1};
    options.version_id = version_id_;
    auto answer = co_await client::download(*client_, node_.id, options);
    if (!answer) co_return fs_error(std::move(answer).error());
    // One version only: the answer must be of the node's tag, and a partial
    // answer must start where it was asked to.
    // (A stored version answers with its version id as its tag.)
    std::string want = version_id_.value_or(bare_etag(node_.etag));
    if (answer->etag && bare_etag(*answer->etag) != want && !version_id_ && node_.version_id) {
      // A newer version arrived while the file is read: the rest comes from
      // the version the read began with, which the server keeps.
      version_id_ = node_.version_id;
      // The expected tag changes along with the request, since the stored version answers with its
      // id. version_id_ stays set, so later fetches ask for that version at once and this branch
      // is not taken again.
      want = *version_id_;
      options.version_id = version_id_;
      answer = co_await client::download(*client_, node_.id, options);
      if (!answer) co_return fs_error(std::move(answer).error());
    }
    // An answer without a tag fails too, as nothing then shows which version it belongs to.
    if (!answer->etag || bare_etag(*answer->etag) != want) {
      co_return fs_error(CoreError::contract("ответ с другой версией файла (ETag " +
                                             answer->etag.value_or("нет") + ")"));
    }
    // Any status other than 206 leaves the start at 0, as for a body that begins with the file's
    // first byte.
    uint64_t start = 0;
    if (answer->status == 206) {
      auto first =
          answer->content_range ? content_range_start(*answer->content_range) : std::nullopt;
      if (!first || *first != pos_) {
        co_return fs_error(CoreError::contract("Content-Range не с запрошенного места: " +
                                               answer->content_range.value_or("нет")));
      }
      start = pos_;
    }
    auto body = co_await transport::next_body_chunk(answer->body);
    if (!body) co_return fs_error(std::move(body).error());
    // A new string is made rather than the old one refilled, because slices handed out earlier
    // still point into the old buffer.
    buf_ = std::make_shared<const std::string>(body->begin(), body->end());
    buf_start_ = start;
  }
  uint64_t off = pos_ - buf_start_;
  ByteSlice s = slice_of(buf_, off, count);
  pos_ += s.size;
  co_return s;
}

}  // namespace bm::drive
