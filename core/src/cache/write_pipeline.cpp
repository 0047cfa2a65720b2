#include "cache/write_pipeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cache/cache_file.h"
#include "cache/write_pool.h"

namespace bm::cache {

namespace {

// The file's bytes are written in pieces ending on multiples of this.
constexpr uint64_t kAlign = 1048576;
// Disk space for a file being written is reserved this much ahead.
constexpr uint64_t kReserveBytes = 8 * 1048576;

}  // namespace

WritePipeline::WritePipeline(std::shared_ptr<WritePool> pool, const KeySlot& slot, int fd,
                             const NoncePrefix& prefix, std::string aad, uint64_t file_pos)
    : pool_(std::move(pool)),
      slot_(slot),
      fd_(fd),
      prefix_(prefix),
      aad_(std::move(aad)),
      pos_(file_pos),
      mutex_(pool_->mutex_) {}

WritePipeline::~WritePipeline() {
  std::unique_lock lock(mutex_);
  if (!attached_) return;
  pool_->detach_locked(this);
  // The steps already begun still use the buffers and the file.
  changed_.wait(lock, [&] { return busy_ == 0; });
}

void WritePipeline::fail_locked(const CoreError& e) {
  if (!failure_) failure_ = e;
  changed_.notify_all();
}

std::optional<CoreError> WritePipeline::failure() {
  std::unique_lock lock(mutex_);
  return failure_;
}

Result<uint8_t*> WritePipeline::acquire(uint64_t index) {
  Buffer& b = buffers_[index % kBuffers];
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || b.state == State::Free; });
    if (failure_) return *failure_;
    b.state = State::Filling;
  }
  // A buffer in the Filling state is the owner's alone.
  if (!b.data) b.data.reset(new uint8_t[kStoredBlockBytes]);
  return b.data.get();
}

Status WritePipeline::seal_into(Buffer& b, const uint8_t* src) {
  return block::seal(slot_, prefix_, b.index, aad_, src != nullptr ? src : b.data.get(), b.n,
                     b.data.get());
}

Status WritePipeline::submit(uint64_t index, const uint8_t* src, size_t n, bool last) {
  if (auto e = failure()) return std::move(*e);
  if (src != nullptr) {
    if (auto got = acquire(index); !got) return std::move(got).error();
  }
  Buffer& b = buffers_[index % kBuffers];
  b.index = index;
  b.n = n;
  if (!attached_ && !last && !tried_pool_) {
    tried_pool_ = true;
    std::unique_lock lock(mutex_);
    attached_ = pool_->attach_locked(this);
    reserving_ = attached_;
  }

  if (!attached_) {
    Status st = seal_into(b, src);
    if (st) st = put(b.data.get(), n + kTagBytes);
    std::unique_lock lock(mutex_);
    if (!st) {
      fail_locked(st.error());
      return st;
    }
    b.state = State::Free;
    ++submitted_;
    ++next_write_;
    return {};
  }

  bool hand = true;
  {
    std::unique_lock lock(mutex_);
    if (failure_) return *failure_;
    int waiting = 0;
    for (const Buffer& other : buffers_) {
      if (other.state == State::Queued) ++waiting;
    }
    hand = waiting < kWaiting;
  }
  if (hand) {
    // The only copy of bytes that stay the caller's: the block is sealed in
    // place from here on.
    if (src != nullptr) std::memcpy(b.data.get(), src, n);
    {
      std::unique_lock lock(mutex_);
      b.state = State::Queued;
      ++submitted_;
    }
    pool_->wake();
    return {};
  }
  // Enough blocks wait for the pool's threads: this one is sealed here.
  Status st = seal_into(b, src);
  {
    std::unique_lock lock(mutex_);
    if (!st) {
      fail_locked(st.error());
      return st;
    }
    b.state = State::Sealed;
    ++submitted_;
  }
  pool_->wake();
  return {};
}

Status WritePipeline::drain() {
  if (attached_) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failure_ || next_write_ == submitted_; });
    // After a failure, the destructor waits for the steps still running.
    if (failure_) return *failure_;
    // Every block is in the file: no thread has anything of this file left.
    pool_->detach_locked(this);
    attached_ = false;
  }
  if (auto e = failure()) return std::move(*e);
  if (auto st = flush(); !st) return st;
  // Cutting the file at its own length gives back the space reserved past it.
  if (reserved_ != 0 && ::ftruncate(fd_, static_cast<off_t>(pos_)) != 0) {
    return CoreError::io_from_errno(errno);
  }
  return {};
}

bool WritePipeline::take_write_locked(Job& job) {
  if (failure_ || writing_) return false;
  // Block next_write_ is the only one its buffer can hold: the block before
  // it there is in the file.
  Buffer& b = buffers_[next_write_ % kBuffers];
  if (b.state != State::Sealed) return false;
  b.state = State::Writing;
  writing_ = true;
  ++busy_;
  job = Job{&b, true};
  return true;
}

bool WritePipeline::take_seal_locked(Job& job) {
  if (failure_) return false;
  Buffer* oldest = nullptr;
  for (Buffer& b : buffers_) {
    if (b.state == State::Queued && (oldest == nullptr || b.index < oldest->index)) oldest = &b;
  }
  if (oldest == nullptr) return false;
  oldest->state = State::Sealing;
  ++busy_;
  job = Job{oldest, false};
  return true;
}

Status WritePipeline::run(const Job& job) {
  Buffer& b = *job.buffer;
  if (job.write) return put(b.data.get(), b.n + kTagBytes);
  return seal_into(b, nullptr);
}

void WritePipeline::done_locked(const Job& job, Status st) {
  --busy_;
  if (job.write) writing_ = false;
  if (!st) {
    fail_locked(st.error());
    return;
  }
  Buffer& b = *job.buffer;
  if (job.write) {
    b.state = State::Free;
    ++next_write_;
  } else {
    b.state = State::Sealed;
  }
  changed_.notify_all();
}

void WritePipeline::reserve_space(uint64_t end) {
  // Space reserved ahead in one piece spares the writes that follow
  // allocating it page by page. Only a help: where the file system refuses,
  // the write itself finds out whether the space is there. Small files,
  // written by the owner alone, do without.
  if (!reserving_ || end <= reserved_) return;
  const uint64_t from = std::max(reserved_, pos_);
  const uint64_t to = end + kReserveBytes;
  (void)::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                    static_cast<off_t>(to - from));
  reserved_ = to;
}

Status WritePipeline::put(const uint8_t* data, size_t size) {
  const uint64_t end = pos_ + held_.size() + size;
  reserve_space(end);
  const uint64_t upto = end / kAlign * kAlign;
  if (upto <= pos_) {
    held_.insert(held_.end(), data, data + size);
    return {};
  }
  const auto now = static_cast<size_t>(upto - pos_);
  const size_t from_held = std::min(now, held_.size());
  const size_t from_data = now - from_held;
  if (auto st = block::pwrite_exact(fd_, pos_, held_.data(), from_held, data, from_data); !st) {
    return st;
  }
  pos_ = upto;
  held_.erase(held_.begin(), held_.begin() + static_cast<ptrdiff_t>(from_held));
  held_.insert(held_.end(), data + from_data, data + size);
  return {};
}

Status WritePipeline::flush() {
  if (held_.empty()) return {};
  if (auto st = block::pwrite_exact(fd_, pos_, held_.data(), held_.size()); !st) return st;
  pos_ += held_.size();
  held_.clear();
  return {};
}

}  // namespace bm::cache
