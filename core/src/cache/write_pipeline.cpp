#include "cache/write_pipeline.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "cache/cache_file.h"

namespace bm::cache {

namespace {

// The file's bytes are written in pieces ending on multiples of this.
constexpr uint64_t kAlign = 1048576;
// Disk space for a file being written is reserved this much ahead.
constexpr uint64_t kReserveBytes = 8 * 1048576;

}  // namespace

WritePipeline::WritePipeline(const KeySlot& slot, int fd, const NoncePrefix& prefix,
                             std::string aad, uint64_t file_pos)
    : slot_(slot), fd_(fd), prefix_(prefix), aad_(std::move(aad)), pos_(file_pos) {}

WritePipeline::~WritePipeline() {
  {
    std::unique_lock lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  for (auto& t : sealers_) {
    if (t.joinable()) t.join();
  }
  if (writer_.joinable()) writer_.join();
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

bool WritePipeline::start_threads() {
  try {
    for (auto& t : sealers_) t = std::thread([this] { seal_loop(); });
    writer_ = std::thread([this] { write_loop(); });
  } catch (const std::system_error&) {
    // Without both, the owner does every block itself.
    {
      std::unique_lock lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    for (auto& t : sealers_) {
      if (t.joinable()) t.join();
    }
    stop_ = false;
    return false;
  }
  return true;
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
  if (!threaded_ && !last && !tried_threads_) {
    tried_threads_ = true;
    threaded_ = start_threads();
  }

  if (!threaded_) {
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
    if (src != nullptr) std::memcpy(b.data.get(), src, n);
    std::unique_lock lock(mutex_);
    b.state = State::Queued;
    ++submitted_;
    changed_.notify_all();
    return {};
  }
  // Enough blocks wait for the sealing threads: this one is sealed here.
  Status st = seal_into(b, src);
  std::unique_lock lock(mutex_);
  if (!st) {
    fail_locked(st.error());
    return st;
  }
  b.state = State::Sealed;
  ++submitted_;
  changed_.notify_all();
  return {};
}

Status WritePipeline::drain() {
  if (threaded_) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return failure_ || next_write_ == submitted_; });
      stop_ = true;
    }
    changed_.notify_all();
    for (auto& t : sealers_) t.join();
    writer_.join();
    threaded_ = false;
  }
  if (failure_) return *failure_;
  if (auto st = flush(); !st) return st;
  // Cutting the file at its own length gives back the space reserved past it.
  if (reserved_ != 0 && ::ftruncate(fd_, static_cast<off_t>(pos_)) != 0) {
    return CoreError::io_from_errno(errno);
  }
  return {};
}

void WritePipeline::seal_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    Buffer* b = nullptr;
    changed_.wait(lock, [&] {
      if (stop_ || failure_) return true;
      for (Buffer& other : buffers_) {
        if (other.state == State::Queued && (b == nullptr || other.index < b->index)) b = &other;
      }
      return b != nullptr;
    });
    if (stop_ || failure_) return;
    b->state = State::Sealing;
    lock.unlock();
    Status st = block::seal(slot_, prefix_, b->index, aad_, b->data.get(), b->n, b->data.get());
    lock.lock();
    if (!st) {
      fail_locked(st.error());
      return;
    }
    b->state = State::Sealed;
    changed_.notify_all();
  }
}

void WritePipeline::write_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    Buffer& b = buffers_[next_write_ % kBuffers];
    changed_.wait(lock, [&] { return stop_ || failure_ || b.state == State::Sealed; });
    if (stop_ || failure_) return;
    lock.unlock();
    Status st = put(b.data.get(), b.n + kTagBytes);
    lock.lock();
    if (!st) {
      fail_locked(st.error());
      return;
    }
    b.state = State::Free;
    ++next_write_;
    changed_.notify_all();
  }
}

void WritePipeline::reserve_space(uint64_t end) {
  // Space reserved ahead in one piece spares the writes that follow
  // allocating it page by page. Only a help: where the file system refuses,
  // the write itself finds out whether the space is there. Small files,
  // written by the owner alone, do without.
  if (!threaded_ || end <= reserved_) return;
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
