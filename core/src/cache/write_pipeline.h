#pragma once

// Seals and writes the blocks of one cache file, in order, with the threads
// of a WritePool (write_pool.h) beside its owner. The kernel writes into one
// file one call at a time, and sealing a block costs more than writing it,
// so while a thread writes a block, the others (and the owner, when enough
// blocks wait for them) seal the blocks after.
//
// The file's bytes are written in pieces that end on 1 MiB boundaries of the
// file: the few bytes of a block past its last boundary are held back and
// written in front of the next block (or by drain()). Writes aligned so go
// into the page cache in whole large pages, which is markedly cheaper than
// the same bytes at the blocks' own offsets (12 + i * (1 MiB + 16)).
//
// Blocks are numbered from 0 and take the buffers in turn: block i gathers
// in buffer i % kBuffers, which is free again once block i - kBuffers is in
// the file. A block is sealed in place, in the buffer it was gathered or
// copied into, and written from there. The pool serves the pipeline from the
// first block submitted that is not the last one: a content that ends inside
// its first block is sealed and written by the owner alone.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cache/block_io.h"
#include "cache/key_slot.h"
#include "error/result.h"

namespace bm::cache {

class WritePool;

class WritePipeline {
 public:
  static constexpr int kBuffers = 5;
  // Blocks that may wait for a sealing thread; the owner seals the next
  // one itself while that many wait.
  static constexpr int kWaiting = 2;

  // Blocks go to `fd` from `file_pos` on (just past the header), sealed and
  // written by the threads of `pool` beside the owner. `slot` must outlive
  // the pipeline.
  WritePipeline(std::shared_ptr<WritePool> pool, const KeySlot& slot, int fd,
                const NoncePrefix& prefix, std::string aad, uint64_t file_pos);
  WritePipeline(const WritePipeline&) = delete;
  WritePipeline& operator=(const WritePipeline&) = delete;
  // Lets the blocks that the pool's threads are sealing or writing run to
  // their end and drops the rest.
  ~WritePipeline();

  // The buffer block `index` gathers in (1 MiB + 16 bytes); waits while the
  // block before it in that buffer is not in the file yet. Blocks come in
  // order: `index` is the one after the last submitted.
  Result<uint8_t*> acquire(uint64_t index);
  // Block `index` of `n` plaintext bytes: gathered in its buffer (`src`
  // null, after acquire) or at `src` (then copied or sealed straight into its
  // buffer). The pool's threads take it unless kWaiting blocks wait for
  // them already; the caller seals it then. A failure here or one already met on a thread
  // is returned; after any failure the pipeline takes nothing more.
  Status submit(uint64_t index, const uint8_t* src, size_t n, bool last);
  // Waits for every submitted block to be in the file and writes the bytes
  // held back. Gives the first failure if there was one.
  Status drain();
  // The first failure met on a thread, without waiting.
  std::optional<CoreError> failure();

 private:
  friend class WritePool;

  enum class State { Free, Filling, Queued, Sealing, Sealed, Writing };
  struct Buffer {
    std::unique_ptr<uint8_t[]> data;
    State state = State::Free;
    uint64_t index = 0;
    size_t n = 0;
  };
  // One step a pool thread has taken on: sealing a block, or writing it.
  struct Job {
    Buffer* buffer = nullptr;
    bool write = false;
  };

  // Under the pool's mutex: takes on the next block to write, or the oldest
  // block waiting to be sealed, for a pool thread. False when there is none.
  bool take_write_locked(Job& job);
  bool take_seal_locked(Job& job);
  // Does the step, without the mutex.
  Status run(const Job& job);
  // Under the pool's mutex: records the step's outcome.
  void done_locked(const Job& job, Status st);

  // Appends a sealed block to the file's bytes, writing up to its last 1 MiB
  // boundary; flush() writes the rest. Only one thread at a time calls them:
  // a pool thread that has taken the file's next write, or the owner while
  // the pool does not serve the pipeline.
  Status put(const uint8_t* data, size_t size);
  Status flush();
  void reserve_space(uint64_t end);
  Status seal_into(Buffer& b, const uint8_t* src);
  void fail_locked(const CoreError& e);

  const std::shared_ptr<WritePool> pool_;
  const KeySlot& slot_;
  const int fd_;
  const NoncePrefix prefix_;
  const std::string aad_;

  // Owned by the writer of the file's bytes (see put()).
  uint64_t pos_;
  std::vector<uint8_t> held_;
  uint64_t reserved_ = 0;
  // Disk space is reserved ahead for files the pool serves; set before the
  // first block goes to it.
  bool reserving_ = false;

  // The pool's mutex, which guards what the owner and the pool's threads
  // share below.
  std::mutex& mutex_;
  std::condition_variable changed_;
  Buffer buffers_[kBuffers];
  uint64_t submitted_ = 0;   // blocks handed on
  uint64_t next_write_ = 0;  // the block to write next
  bool writing_ = false;     // a pool thread is writing block next_write_
  int busy_ = 0;             // steps taken on by pool threads and not yet done
  std::optional<CoreError> failure_;
  // Changed only by the owner.
  bool attached_ = false;
  bool tried_pool_ = false;
};

}  // namespace bm::cache
