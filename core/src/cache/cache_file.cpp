#include "cache/cache_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "cache/write_pipeline.h"
#include "cache/write_pool.h"
#include "crypto/random.h"
#include "fs/file_io.h"

namespace bm::cache {

namespace fs = std::filesystem;

using block::kBadMagic;
using block::kOpenFailed;
using block::kTooLarge;

// ---- the reader's buffers ---------------------------------------------------

// The block buffers of one reader: taken for the blocks it opens, lent out
// as shared memory, and kept for the next blocks when the last holder drops
// them, so that a long read reuses a few buffers instead of fresh memory for
// every block. Holders may drop them on any thread.
class BlockBufferPool : public std::enable_shared_from_this<BlockBufferPool> {
 public:
  // Free buffers kept beyond that are released.
  static constexpr size_t kKept = CacheFileReader::kAheadBlocks + 2;
  using Buffer = std::unique_ptr<uint8_t[]>;

  Buffer take() {
    {
      std::lock_guard g(mutex_);
      if (!free_.empty()) {
        Buffer b = std::move(free_.back());
        free_.pop_back();
        return b;
      }
    }
    return Buffer(new uint8_t[kStoredBlockBytes]);
  }

  std::shared_ptr<const uint8_t> lend(Buffer buffer) {
    std::weak_ptr<BlockBufferPool> home = weak_from_this();
    return std::shared_ptr<const uint8_t>(buffer.release(), [home](const uint8_t* p) {
      Buffer back(const_cast<uint8_t*>(p));
      if (auto pool = home.lock()) pool->give_back(std::move(back));
    });
  }

 private:
  void give_back(Buffer b) {
    std::lock_guard g(mutex_);
    if (free_.size() < kKept) free_.push_back(std::move(b));
  }

  std::mutex mutex_;
  std::vector<Buffer> free_;
};

// ---- the reader's thread --------------------------------------------------

// Threads of one cache file's own that open blocks ahead of its reader. The
// reader hands over up to kDepth blocks, which the threads open, oldest
// first, three at a time, and collects each outcome, oldest first, before it
// touches that block's memory again. The threads are started by the first
// block and ended by the destructor, which lets the blocks being opened run
// to their end and drops those not yet begun.
class BlockWorker {
 public:
  static constexpr size_t kDepth = CacheFileReader::kAheadBlocks;
  static constexpr size_t kThreads = 3;
  struct Block {
    uint64_t index;
    uint8_t* data;  // gets the n plaintext bytes
    size_t n;
  };
  struct Outcome {
    Status status;
    uint64_t generation = 0;  // the key slot's generation it was opened under
  };

  // `slot` must outlive the worker; the prefix and associated data are its own.
  BlockWorker(const KeySlot& slot, int fd, const NoncePrefix& prefix, std::string aad)
      : slot_(slot), fd_(fd), prefix_(prefix), aad_(std::move(aad)) {}
  BlockWorker(const BlockWorker&) = delete;
  BlockWorker& operator=(const BlockWorker&) = delete;
  ~BlockWorker() {
    {
      std::unique_lock lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

  // Blocks handed over and not yet collected.
  size_t in_hand() const { return count_; }
  // The oldest of them (only while in_hand() > 0).
  const Block& oldest() const { return jobs_[first_].block; }

  // Whether a block in hand fills `data`.
  bool uses(const uint8_t* data) const {
    for (size_t k = 0; k < count_; ++k) {
      if (jobs_[(first_ + k) % kDepth].block.data == data) return true;
    }
    return false;
  }

  // Hands a block over; only while in_hand() < kDepth. False when no thread
  // could be started: the owner then does the block itself.
  bool start(const Block& block) {
    for (auto& t : threads_) {
      if (t.joinable()) continue;
      try {
        t = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        if (!threads_[0].joinable()) return false;
        break;  // one thread does
      }
    }
    {
      std::unique_lock lock(mutex_);
      Job& j = jobs_[(first_ + count_) % kDepth];
      j.block = block;
      j.outcome = Outcome{};
      j.state = State::Queued;
      ++count_;
    }
    // One block wants one thread; a busy one looks for work before it waits.
    wake_.notify_one();
    return true;
  }

  // The oldest block is done: collect() gives its outcome at once.
  bool oldest_done() {
    std::unique_lock lock(mutex_);
    return count_ > 0 && jobs_[first_].state == State::Done;
  }

  // Waits for the oldest block and gives its outcome.
  Outcome collect() {
    std::unique_lock lock(mutex_);
    Job& j = jobs_[first_];
    finished_.wait(lock, [&] { return j.state == State::Done; });
    first_ = (first_ + 1) % kDepth;
    --count_;
    return std::move(j.outcome);
  }

 private:
  enum class State { Queued, Running, Done };
  struct Job {
    Block block{};
    Outcome outcome;
    State state = State::Done;
  };

  Job* next_queued() {
    for (size_t k = 0; k < count_; ++k) {
      Job& j = jobs_[(first_ + k) % kDepth];
      if (j.state == State::Queued) return &j;
    }
    return nullptr;
  }

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      Job* j = nullptr;
      wake_.wait(lock, [&] { return stop_ || (j = next_queued()) != nullptr; });
      if (stop_) return;
      j->state = State::Running;
      const Block b = j->block;
      lock.unlock();
      Outcome out;
      out.status = block::load(fd_, slot_, prefix_, aad_, b.index, b.n, b.data, &out.generation);
      lock.lock();
      j->outcome = std::move(out);
      j->state = State::Done;
      finished_.notify_all();
    }
  }

  const KeySlot& slot_;
  const int fd_;
  const NoncePrefix prefix_;
  const std::string aad_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  // The blocks in hand, oldest at first_; count_ and first_ change only on
  // the owner's side, under the mutex.
  Job jobs_[kDepth];
  size_t first_ = 0;
  size_t count_ = 0;
  bool stop_ = false;
  std::thread threads_[kThreads];
};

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
  if (auto st = block::seal(slot, prefix, index, aad, plain.data(), plain.size(), out.data());
      !st) {
    return std::move(st).error();
  }
  return out;
}

Status encrypt_block_into(const KeySlot& slot, const NoncePrefix& prefix, uint64_t index,
                          std::string_view aad, std::span<const uint8_t> plain, uint8_t* out) {
  return block::seal(slot, prefix, index, aad, plain.data(), plain.size(), out);
}

Result<std::vector<uint8_t>> decrypt_block(const KeySlot& slot, const NoncePrefix& prefix,
                                           uint64_t index, std::string_view aad,
                                           std::span<const uint8_t> stored) {
  if (stored.size() < kTagBytes) return CoreError::checksum(kOpenFailed);
  size_t n = stored.size() - kTagBytes;
  std::vector<uint8_t> out(n);
  if (auto st = block::open(slot, prefix, index, aad, stored.data(), n, stored.data() + n,
                            out.data(), nullptr);
      !st) {
    return std::move(st).error();
  }
  return out;
}

// ---- writer ----------------------------------------------------------------

Result<CacheFileWriter> CacheFileWriter::create(const fs::path& dir,
                                                std::shared_ptr<const KeySlot> slot,
                                                std::string node_id, std::string version_id,
                                                std::string etag, bool transformed,
                                                std::shared_ptr<WritePool> pool) {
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
  if (w.fd_ < 0) return CoreError::io_from_errno(errno, part.string());
  // Set only once the file is ours, so that dropping the writer removes it.
  w.part_path_ = std::move(part);
  if (::fchmod(w.fd_, 0600) != 0) return CoreError::io_from_errno(errno);
  uint8_t header[kHeaderBytes];
  std::memcpy(header, kMagic, sizeof kMagic);
  std::memcpy(header + sizeof kMagic, w.prefix_.data(), w.prefix_.size());
  if (auto st = write_all(w.fd_, header, sizeof header); !st) return std::move(st).error();
  if (!pool) pool = std::make_shared<WritePool>();
  w.pipeline_ = std::make_unique<WritePipeline>(std::move(pool), *w.slot_, w.fd_, w.prefix_,
                                                w.entry_.version_id, kHeaderBytes);
  return w;
}

CacheFileWriter::CacheFileWriter() = default;

CacheFileWriter::CacheFileWriter(CacheFileWriter&& o) noexcept
    : entry_(std::move(o.entry_)),
      slot_(std::move(o.slot_)),
      part_path_(std::move(o.part_path_)),
      fd_(std::exchange(o.fd_, -1)),
      prefix_(o.prefix_),
      gathering_(std::exchange(o.gathering_, nullptr)),
      buffered_(o.buffered_),
      written_(o.written_),
      next_block_(o.next_block_),
      finished_(std::exchange(o.finished_, true)),
      broken_(std::move(o.broken_)),
      pipeline_(std::move(o.pipeline_)) {}

CacheFileWriter::~CacheFileWriter() {
  // Blocks on the pool's threads still use their buffers and the file.
  pipeline_.reset();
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

Status CacheFileWriter::submit(const uint8_t* src, size_t size, bool last) {
  if (next_block_ >= kMaxBlocks) return fail(CoreError::message(kTooLarge));
  if (auto st = pipeline_->submit(next_block_, src, size, last); !st) {
    return fail(std::move(st).error());
  }
  gathering_ = nullptr;
  written_ += size;
  ++next_block_;
  return {};
}

Status CacheFileWriter::write_block() {
  if (broken_) return *broken_;
  if (buffered_ == 0) return {};
  auto st = submit(nullptr, buffered_, false);
  if (st) buffered_ = 0;
  return st;
}

Status CacheFileWriter::append(std::span<const uint8_t> data) {
  if (broken_) return *broken_;
  if (finished_ || fd_ < 0) return fail(CoreError::io(strerror(EBADF)));
  if (auto e = pipeline_->failure()) return fail(std::move(*e));
  while (!data.empty()) {
    if (buffered_ == 0 && data.size() >= kBlockBytes) {
      // A whole block straight from the caller's memory.
      if (auto st = submit(data.data(), kBlockBytes, false); !st) return st;
      data = data.subspan(kBlockBytes);
      continue;
    }
    if (gathering_ == nullptr) {
      if (next_block_ >= kMaxBlocks) return fail(CoreError::message(kTooLarge));
      auto buf = pipeline_->acquire(next_block_);
      if (!buf) return fail(std::move(buf).error());
      gathering_ = *buf;
    }
    size_t take = std::min(kBlockBytes - buffered_, data.size());
    std::memcpy(gathering_ + buffered_, data.data(), take);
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
  if (finished_ || fd_ < 0) return fail(CoreError::io_from_errno(EBADF));
  if (buffered_ > 0) {
    if (auto st = submit(nullptr, buffered_, true); !st) return std::move(st).error();
    buffered_ = 0;
  }
  if (auto st = pipeline_->drain(); !st) return fail(std::move(st).error());
  pipeline_.reset();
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
      kept_generation_(o.kept_generation_),
      prev_last_(std::exchange(o.prev_last_, std::nullopt)),
      expected_(std::exchange(o.expected_, std::nullopt)),
      ahead_{std::move(o.ahead_[0]), std::move(o.ahead_[1]), std::move(o.ahead_[2]),
             std::move(o.ahead_[3])},
      queued_last_(std::exchange(o.queued_last_, std::nullopt)),
      pool_(std::move(o.pool_)),
      worker_(std::move(o.worker_)) {}

CacheFileReader::~CacheFileReader() {
  // A block being opened ahead still fills its buffer from the file.
  worker_.reset();
  if (fd_ >= 0) ::close(fd_);
}

Status CacheFileReader::open_file() {
  if (fd_ >= 0) return {};
  int fd = ::open(entry_.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return CoreError::io_from_errno(errno, entry_.path.string());
  uint8_t header[kHeaderBytes];
  if (auto st = block::pread_exact(fd, 0, header, sizeof header); !st) {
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

void CacheFileReader::plan_ahead(uint64_t block, uint64_t limit) {
  // The reader's threads open the blocks after `block`, up to kDepth of them
  // in hand.
  uint64_t next = block + 1;
  if (queued_last_ && *queued_last_ > block) {
    // Queued for reads that went elsewhere; they go when the reads pass them.
    if (*queued_last_ > block + BlockWorker::kDepth) return;
    next = *queued_last_ + 1;
  }
  if (next > limit) return;
  if (!worker_) worker_ = std::make_unique<BlockWorker>(*slot_, fd_, prefix_, entry_.version_id);
  while (worker_->in_hand() < BlockWorker::kDepth && next <= limit) {
    // A buffer that no block in hand fills.
    size_t k = 0;
    while (ahead_[k] && worker_->uses(ahead_[k].get())) ++k;
    if (!ahead_[k]) {
      if (!pool_) pool_ = std::make_shared<BlockBufferPool>();
      ahead_[k] = pool_->take();
    }
    const size_t n = block::length_of(entry_.size, next);
    if (!worker_->start({next, ahead_[k].get(), n})) return;
    queued_last_ = next;
    ++next;
  }
}

std::optional<CacheFileReader::Ahead> CacheFileReader::take_ahead(uint64_t block, bool wait) {
  while (worker_ && worker_->in_hand() > 0) {
    const BlockWorker::Block b = worker_->oldest();
    if (b.index > block) return std::nullopt;
    if (!wait && !worker_->oldest_done()) return std::nullopt;
    // Older ones were opened for reads that went elsewhere.
    auto out = worker_->collect();
    if (b.index < block) continue;
    // Failed, or opened under a key that is no longer in the slot: the block
    // is done again here, which gives whatever answer holds now.
    if (!out.status) return std::nullopt;
    bool same_key = slot_->with_key([&](const ContentKey* key, uint64_t gen) {
      return key != nullptr && gen == out.generation;
    });
    if (!same_key) return std::nullopt;
    size_t k = 0;
    while (ahead_[k].get() != b.data) ++k;
    return Ahead{k, out.generation};
  }
  return std::nullopt;
}

void CacheFileReader::expect(uint64_t offset, uint64_t length) {
  const uint64_t size = entry_.size;
  if (offset >= size || length == 0) {
    expected_.reset();
    return;
  }
  const uint64_t end = offset + std::min(length, size - offset);
  expected_.emplace(offset / kBlockBytes, (end - 1) / kBlockBytes);
}

std::optional<uint64_t> CacheFileReader::expected_last(uint64_t first) const {
  if (!expected_ || first < expected_->first || first > expected_->second) return std::nullopt;
  return expected_->second;
}

uint64_t CacheFileReader::ahead_limit(uint64_t first, uint64_t last) {
  const bool goes_on = prev_last_ && (first == *prev_last_ || first == *prev_last_ + 1);
  prev_last_ = last;
  if (auto run = expected_last(first)) return std::max(last, *run);
  return goes_on ? (entry_.size - 1) / kBlockBytes : last;
}

Status CacheFileReader::read_block(uint64_t i, size_t from, size_t to, uint8_t* dst,
                                   uint64_t limit) {
  const size_t n = block::length_of(entry_.size, i);
  const bool whole = from == 0 && to == n;

  if (kept_is(i)) {
    std::memcpy(dst, kept_.get() + from, to - from);
    return {};
  }

  if (auto got = take_ahead(i)) {
    auto& buf = ahead_[got->buffer];
    if (whole) {
      std::memcpy(dst, buf.get(), n);
    } else {
      // The block opened ahead becomes the one kept.
      std::swap(kept_, buf);
      kept_block_ = i;
      kept_generation_ = got->generation;
      std::memcpy(dst, kept_.get() + from, to - from);
    }
    plan_ahead(i, limit);
    return {};
  }

  // Opened here, while the reader's threads open the next ones.
  plan_ahead(i, limit);
  if (whole) {
    // Straight into the caller's memory.
    return block::load(fd_, *slot_, prefix_, entry_.version_id, i, n, dst, nullptr);
  }
  if (!kept_) kept_.reset(new uint8_t[kStoredBlockBytes]);
  kept_block_.reset();
  uint64_t gen = 0;
  if (auto st = block::load(fd_, *slot_, prefix_, entry_.version_id, i, n, kept_.get(), &gen);
      !st) {
    return st;
  }
  kept_block_ = i;
  kept_generation_ = gen;
  std::memcpy(dst, kept_.get() + from, to - from);
  return {};
}

Result<size_t> CacheFileReader::read_into(uint64_t offset, std::span<uint8_t> out) {
  const uint64_t size = entry_.size;
  if (offset >= size || out.empty()) return size_t{0};
  const uint64_t end = offset + std::min<uint64_t>(out.size(), size - offset);
  const uint64_t first = offset / kBlockBytes;
  const uint64_t last = (end - 1) / kBlockBytes;
  if (last >= kMaxBlocks) return CoreError::message(kTooLarge);
  if (auto st = open_file(); !st) return std::move(st).error();

  const uint64_t limit = ahead_limit(first, last);
  uint8_t* dst = out.data();
  for (uint64_t i = first; i <= last; ++i) {
    const uint64_t block_start = i * kBlockBytes;
    const size_t n = block::length_of(size, i);
    const size_t from = static_cast<size_t>(std::max(offset, block_start) - block_start);
    const size_t to = static_cast<size_t>(std::min(end, block_start + n) - block_start);
    if (auto st = read_block(i, from, to, dst, limit); !st) return std::move(st).error();
    dst += to - from;
  }
  return static_cast<size_t>(end - offset);
}

bool CacheFileReader::kept_is(uint64_t i) {
  if (kept_block_ != i) return false;
  bool same_key = slot_->with_key([&](const ContentKey* key, uint64_t gen) {
    return key != nullptr && gen == kept_generation_;
  });
  if (!same_key) kept_block_.reset();
  return same_key;
}

LentBytes CacheFileReader::lend_kept(size_t n) {
  // A later read inside a block takes a fresh buffer to keep it in.
  kept_block_.reset();
  return LentBytes{pool_->lend(std::move(kept_)), n};
}

LentBytes CacheFileReader::lend_ahead(size_t k, size_t n) {
  // The slot takes a fresh buffer when the threads next need one.
  return LentBytes{pool_->lend(std::move(ahead_[k])), n};
}

Result<std::vector<LentBytes>> CacheFileReader::lend(uint64_t offset, uint64_t length) {
  const uint64_t size = entry_.size;
  std::vector<LentBytes> pieces;
  if (offset >= size || length == 0) return pieces;
  const uint64_t end = offset + std::min(length, size - offset);
  const uint64_t first = offset / kBlockBytes;
  const uint64_t last = (end - 1) / kBlockBytes;
  if (last >= kMaxBlocks) return CoreError::message(kTooLarge);
  if (auto st = open_file(); !st) return std::move(st).error();
  if (!pool_) pool_ = std::make_shared<BlockBufferPool>();

  const uint64_t limit = ahead_limit(first, last);
  pieces.reserve(static_cast<size_t>(last - first + 1));
  for (uint64_t i = first; i <= last; ++i) {
    const uint64_t block_start = i * kBlockBytes;
    const size_t n = block::length_of(size, i);
    const size_t from = static_cast<size_t>(std::max(offset, block_start) - block_start);
    const size_t to = static_cast<size_t>(std::min(end, block_start + n) - block_start);
    if (from == 0 && to == n) {
      if (kept_is(i)) {
        pieces.push_back(lend_kept(n));
        plan_ahead(i, limit);
        continue;
      }
      if (auto got = take_ahead(i)) {
        pieces.push_back(lend_ahead(got->buffer, n));
        plan_ahead(i, limit);
        continue;
      }
    }
    BlockBufferPool::Buffer buf = pool_->take();
    if (auto st = read_block(i, from, to, buf.get(), limit); !st) return std::move(st).error();
    pieces.push_back(LentBytes{pool_->lend(std::move(buf)), to - from});
  }
  return pieces;
}

std::vector<LentBytes> CacheFileReader::lend_ready(uint64_t offset, uint64_t length) {
  const uint64_t size = entry_.size;
  std::vector<LentBytes> pieces;
  if (offset >= size || length == 0 || offset % kBlockBytes != 0 || fd_ < 0) return pieces;
  const uint64_t end = offset + std::min(length, size - offset);
  const uint64_t first = offset / kBlockBytes;
  if ((end - 1) / kBlockBytes >= kMaxBlocks) return pieces;
  // Only a read that goes on from where the one before ended finds its
  // blocks opened ahead; it opens ahead up to the end of the expected run
  // it lies in, else of the file.
  if (!prev_last_ || (first != *prev_last_ + 1 && first != *prev_last_)) return pieces;
  const uint64_t limit = expected_last(first).value_or((size - 1) / kBlockBytes);
  // Only whole blocks: a range that ends inside one stops before it.
  for (uint64_t i = first;; ++i) {
    const uint64_t block_start = i * kBlockBytes;
    if (block_start >= end) break;
    const size_t n = block::length_of(size, i);
    if (block_start + n > end) break;
    if (!pool_) pool_ = std::make_shared<BlockBufferPool>();
    if (kept_is(i)) {
      pieces.push_back(lend_kept(n));
    } else {
      auto got = take_ahead(i, false);
      if (!got) break;
      pieces.push_back(lend_ahead(got->buffer, n));
    }
    prev_last_ = i;
    plan_ahead(i, limit);
  }
  return pieces;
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
