#include "cache/cache_file.h"

#include "service/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "crypto/random.h"

namespace bm::cache {

namespace fs = std::filesystem;

namespace {

constexpr const char* kLocked = "кеш закрыт до связи с сервером";
constexpr const char* kSealFailed = "шифрование блока кеша не удалось";
constexpr const char* kOpenFailed = "блок кеша не расшифровался: кеш повреждён";
constexpr const char* kBadMagic = "файл кеша не того формата";
constexpr const char* kTooLarge = "файл кеша слишком велик: блоков больше 2^32";
constexpr const char* kShort = "файл кеша короче, чем должен быть";

// A block is read and opened in pieces of this size, so that each piece is
// still in the processor's cache when the cipher reads it. (Writing is the
// other way round: one write of the whole sealed block is faster than many
// small ones into fresh file pages.)
constexpr size_t kPiece = 128 * 1024;

std::array<uint8_t, 12> nonce_of(const NoncePrefix& prefix, uint32_t index) {
  std::array<uint8_t, 12> n{};
  std::memcpy(n.data(), prefix.data(), prefix.size());
  n[8] = static_cast<uint8_t>(index >> 24);
  n[9] = static_cast<uint8_t>(index >> 16);
  n[10] = static_cast<uint8_t>(index >> 8);
  n[11] = static_cast<uint8_t>(index);
  return n;
}

std::span<const uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Reads exactly `size` bytes at `offset`; the end of the file first is a
// short file.
Status pread_exact(int fd, uint64_t offset, uint8_t* out, size_t size) {
  while (size > 0) {
    ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return CoreError::io_from_errno(errno);
    }
    if (n == 0) return CoreError::io(kShort);
    out += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return {};
}

// Length of plaintext block `block` in a content of `size` bytes.
size_t block_length(uint64_t size, uint64_t block) {
  return static_cast<size_t>(std::min<uint64_t>(kBlockBytes, size - block * kBlockBytes));
}

Status seal_raw(const KeySlot& slot, const NoncePrefix& prefix, uint64_t index,
                std::string_view aad, const uint8_t* plain, size_t size, uint8_t* out) {
  if (index >= kMaxBlocks) return CoreError::message(kTooLarge);
  auto nonce = nonce_of(prefix, static_cast<uint32_t>(index));
  return slot.with_key([&](const ContentKey* key, uint64_t) -> Status {
    if (key == nullptr) return CoreError::message(kLocked);
    if (!key->seal(nonce.data(), bytes_of(aad), plain, size, out, out + size)) {
      return CoreError::message(kSealFailed);
    }
    return {};
  });
}

Status open_raw(const KeySlot& slot, const NoncePrefix& prefix, uint64_t index,
                std::string_view aad, const uint8_t* stored, size_t size, const uint8_t* tag,
                uint8_t* out, uint64_t* generation) {
  if (index >= kMaxBlocks) return CoreError::message(kTooLarge);
  auto nonce = nonce_of(prefix, static_cast<uint32_t>(index));
  return slot.with_key([&](const ContentKey* key, uint64_t gen) -> Status {
    if (key == nullptr) return CoreError::message(kLocked);
    if (!key->open(nonce.data(), bytes_of(aad), stored, size, out, tag)) {
      return CoreError::checksum(kOpenFailed);
    }
    if (generation != nullptr) *generation = gen;
    return {};
  });
}

}  // namespace

uint64_t cache_file_length(uint64_t size) {
  return kHeaderBytes + size + kTagBytes * ((size + kBlockBytes - 1) / kBlockBytes);
}

fs::path cache_file_path(const fs::path& dir, std::string_view id) {
  return dir / (std::string(id) + ".bmc");
}

fs::path cache_part_path(const fs::path& dir, std::string_view id) {
  return dir / (std::string(id) + ".bmc.part");
}

Result<std::vector<uint8_t>> encrypt_block(const KeySlot& slot, const NoncePrefix& prefix,
                                           uint64_t index, std::string_view aad,
                                           std::span<const uint8_t> plain) {
  std::vector<uint8_t> out(plain.size() + kTagBytes);
  if (auto st = seal_raw(slot, prefix, index, aad, plain.data(), plain.size(), out.data()); !st) {
    return std::move(st).error();
  }
  return out;
}

Status encrypt_block_into(const KeySlot& slot, const NoncePrefix& prefix, uint64_t index,
                          std::string_view aad, std::span<const uint8_t> plain, uint8_t* out) {
  return seal_raw(slot, prefix, index, aad, plain.data(), plain.size(), out);
}

Result<std::vector<uint8_t>> decrypt_block(const KeySlot& slot, const NoncePrefix& prefix,
                                           uint64_t index, std::string_view aad,
                                           std::span<const uint8_t> stored) {
  if (stored.size() < kTagBytes) return CoreError::checksum(kOpenFailed);
  size_t n = stored.size() - kTagBytes;
  std::vector<uint8_t> out(n);
  if (auto st = open_raw(slot, prefix, index, aad, stored.data(), n, stored.data() + n, out.data(),
                         nullptr);
      !st) {
    return std::move(st).error();
  }
  return out;
}

// ---- writer ----------------------------------------------------------------

Result<CacheFileWriter> CacheFileWriter::create(const fs::path& dir,
                                                std::shared_ptr<const KeySlot> slot,
                                                std::string node_id, std::string version_id,
                                                std::string etag, bool transformed) {
  auto id = crypto::uuid_v4();
  if (!id) return std::move(id).error();
  CacheFileWriter w;
  if (auto st = crypto::fill_random(w.prefix_); !st) return std::move(st).error();
  w.slot_ = std::move(slot);
  w.entry_.id = std::move(*id);
  w.entry_.node_id = std::move(node_id);
  w.entry_.version_id = std::move(version_id);
  w.entry_.etag = std::move(etag);
  w.entry_.transformed = transformed;
  w.entry_.path = cache_file_path(dir, w.entry_.id);
  fs::path part = cache_part_path(dir, w.entry_.id);

  // 0600 whatever the umask: the content is sealed, but its size and
  // existence are nobody else's business either.
  w.fd_ = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (w.fd_ < 0) return CoreError::io_from_errno(errno);
  // Set only once the file is ours, so that dropping the writer removes it.
  w.part_path_ = std::move(part);
  if (::fchmod(w.fd_, 0600) != 0) return CoreError::io_from_errno(errno);
  uint8_t header[kHeaderBytes];
  std::memcpy(header, kMagic, sizeof kMagic);
  std::memcpy(header + sizeof kMagic, w.prefix_.data(), w.prefix_.size());
  if (auto st = write_all(w.fd_, header, sizeof header); !st) return std::move(st).error();
  return w;
}

CacheFileWriter::CacheFileWriter(CacheFileWriter&& o) noexcept
    : entry_(std::move(o.entry_)),
      slot_(std::move(o.slot_)),
      part_path_(std::move(o.part_path_)),
      fd_(std::exchange(o.fd_, -1)),
      prefix_(o.prefix_),
      buffer_(std::move(o.buffer_)),
      buffered_(o.buffered_),
      written_(o.written_),
      next_block_(o.next_block_),
      finished_(std::exchange(o.finished_, true)),
      broken_(std::move(o.broken_)) {}

CacheFileWriter::~CacheFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  if (!finished_ && !part_path_.empty()) {
    std::error_code ec;
    fs::remove(part_path_, ec);
  }
}

CoreError CacheFileWriter::fail(CoreError e) {
  broken_ = e;
  return e;
}

Status CacheFileWriter::seal_and_write(const uint8_t* plain, size_t size) {
  if (!buffer_) buffer_.reset(new uint8_t[kStoredBlockBytes]);
  uint8_t* out = buffer_.get();
  if (auto st = seal_raw(*slot_, prefix_, next_block_, entry_.version_id, plain, size, out); !st) {
    return fail(std::move(st).error());
  }
  // Sealed in full before anything is written: a failed sealing writes nothing.
  if (auto st = write_all(fd_, out, size + kTagBytes); !st) return fail(std::move(st).error());
  written_ += size;
  ++next_block_;
  return {};
}

Status CacheFileWriter::write_block() {
  if (broken_) return *broken_;
  if (buffered_ == 0) return {};
  auto st = seal_and_write(buffer_.get(), buffered_);
  if (st) buffered_ = 0;
  return st;
}

Status CacheFileWriter::append(std::span<const uint8_t> data) {
  if (broken_) return *broken_;
  if (finished_ || fd_ < 0) return fail(CoreError::io(strerror(EBADF)));
  while (!data.empty()) {
    if (buffered_ == 0 && data.size() >= kBlockBytes) {
      // A whole block straight from the caller's memory, no copy.
      if (auto st = seal_and_write(data.data(), kBlockBytes); !st) return st;
      data = data.subspan(kBlockBytes);
      continue;
    }
    if (!buffer_) buffer_.reset(new uint8_t[kStoredBlockBytes]);
    size_t take = std::min(kBlockBytes - buffered_, data.size());
    std::memcpy(buffer_.get() + buffered_, data.data(), take);
    buffered_ += take;
    data = data.subspan(take);
    if (buffered_ == kBlockBytes) {
      if (auto st = write_block(); !st) return st;
    }
  }
  return {};
}

Result<CacheEntry> CacheFileWriter::finish() {
  if (broken_) return *broken_;
  if (auto st = write_block(); !st) return std::move(st).error();
  if (::close(std::exchange(fd_, -1)) != 0) return fail(CoreError::io_from_errno(errno));
  std::error_code ec;
  fs::rename(part_path_, entry_.path, ec);
  if (ec) return fail(CoreError::io_from(ec));
  finished_ = true;
  entry_.size = written_;
  return entry_;
}

// ---- reader ----------------------------------------------------------------

CacheFileReader::CacheFileReader(std::shared_ptr<const KeySlot> slot, CacheEntry entry)
    : slot_(std::move(slot)), entry_(std::move(entry)) {}

CacheFileReader::CacheFileReader(CacheFileReader&& o) noexcept
    : slot_(std::move(o.slot_)),
      entry_(std::move(o.entry_)),
      fd_(std::exchange(o.fd_, -1)),
      prefix_(o.prefix_),
      kept_(std::move(o.kept_)),
      kept_block_(std::exchange(o.kept_block_, std::nullopt)),
      kept_generation_(o.kept_generation_) {}

CacheFileReader::~CacheFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

Status CacheFileReader::open_file() {
  if (fd_ >= 0) return {};
  int fd = ::open(entry_.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return CoreError::io_from_errno(errno);
  uint8_t header[kHeaderBytes];
  if (auto st = pread_exact(fd, 0, header, sizeof header); !st) {
    ::close(fd);
    return st;
  }
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0) {
    ::close(fd);
    return CoreError::checksum(kBadMagic);
  }
  std::memcpy(prefix_.data(), header + sizeof kMagic, prefix_.size());
  fd_ = fd;
  return {};
}

Status CacheFileReader::read_block(uint64_t block, size_t n, uint8_t* out, uint64_t* generation) {
  if (block >= kMaxBlocks) return CoreError::message(kTooLarge);
  const auto nonce = nonce_of(prefix_, static_cast<uint32_t>(block));
  const uint64_t at = kHeaderBytes + block * kStoredBlockBytes;
  return slot_->with_key([&](const ContentKey* key, uint64_t gen) -> Status {
    if (key == nullptr) return CoreError::message(kLocked);
    auto open = key->begin_open(nonce.data(), bytes_of(entry_.version_id));
    for (size_t off = 0; off < n; off += kPiece) {
      const size_t m = std::min(kPiece, n - off);
      if (auto st = pread_exact(fd_, at + off, out + off, m); !st) return st;
      open.update(out + off, m, out + off);
    }
    uint8_t tag[kTagBytes];
    if (auto st = pread_exact(fd_, at + n, tag, kTagBytes); !st) return st;
    if (!open.finish_open(tag)) return CoreError::checksum(kOpenFailed);
    if (generation != nullptr) *generation = gen;
    return {};
  });
}

Result<size_t> CacheFileReader::read_into(uint64_t offset, std::span<uint8_t> out) {
  const uint64_t size = entry_.size;
  if (offset >= size || out.empty()) return size_t{0};
  const uint64_t end = offset + std::min<uint64_t>(out.size(), size - offset);
  const uint64_t first = offset / kBlockBytes;
  const uint64_t last = (end - 1) / kBlockBytes;
  if (last >= kMaxBlocks) return CoreError::message(kTooLarge);
  if (auto st = open_file(); !st) return std::move(st).error();

  uint8_t* dst = out.data();
  for (uint64_t i = first; i <= last; ++i) {
    const uint64_t block_start = i * kBlockBytes;
    const size_t n = block_length(size, i);
    const size_t from = static_cast<size_t>(std::max(offset, block_start) - block_start);
    const size_t to = static_cast<size_t>(std::min(end, block_start + n) - block_start);

    if (kept_block_ == i) {
      bool same_key = slot_->with_key([&](const ContentKey* key, uint64_t gen) {
        return key != nullptr && gen == kept_generation_;
      });
      if (same_key) {
        std::memcpy(dst, kept_.get() + from, to - from);
        dst += to - from;
        continue;
      }
      kept_block_.reset();
    }

    if (from == 0 && to == n) {
      // The whole block is wanted: decrypt in place inside the caller's memory.
      if (auto st = read_block(i, n, dst, nullptr); !st) return std::move(st).error();
      dst += n;
      continue;
    }

    if (!kept_) kept_.reset(new uint8_t[kStoredBlockBytes]);
    kept_block_.reset();
    uint8_t* body = kept_.get();
    uint64_t gen = 0;
    if (auto st = read_block(i, n, body, &gen); !st) return std::move(st).error();
    kept_block_ = i;
    kept_generation_ = gen;
    std::memcpy(dst, body + from, to - from);
    dst += to - from;
  }
  return static_cast<size_t>(end - offset);
}

Result<std::vector<uint8_t>> CacheFileReader::read_range(uint64_t offset, uint64_t length) {
  const uint64_t size = entry_.size;
  if (offset >= size || length == 0) return std::vector<uint8_t>{};
  const uint64_t want = std::min(length, size - offset);
  if ((offset + want - 1) / kBlockBytes >= kMaxBlocks) {
    return CoreError::message(kTooLarge);
  }
  std::vector<uint8_t> out(static_cast<size_t>(want));
  auto r = read_into(offset, out);
  if (!r) return std::move(r).error();
  return out;
}

}  // namespace bm::cache
