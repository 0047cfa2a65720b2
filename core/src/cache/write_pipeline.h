#pragma once

// Seals and writes the blocks of one cache file, in order, with threads of
// the file's own beside its owner: two that seal blocks and one that writes
// them. The kernel writes into one file one call at a time, and sealing a
// block costs more than writing it, so the writing thread is kept busy while
// the sealing threads (and the owner, when they have enough waiting) seal
// the blocks after.
//
// The file's bytes are written in pieces that end on 1 MiB boundaries of the
// file: the few bytes of a block past its last boundary are held back and
// written in front of the next block (or by drain()). Writes aligned so go
// into the page cache in whole large pages, which is markedly cheaper than
// the same bytes at the blocks' own offsets (12 + i * (1 MiB + 16)).
//
// Blocks are numbered from 0 and take the buffers in turn: block i gathers
// in buffer i % kBuffers, which is free again once block i - kBuffers is in
// the file. The threads start with the first block submitted that is not the
// last one: a content that ends inside its first block is sealed and written
// by the owner alone.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "cache/block_io.h"
#include "cache/key_slot.h"
#include "error/result.h"

namespace bm::cache {

class WritePipeline {
 public:
  static constexpr int kBuffers = 5;
  static constexpr int kSealers = 2;
  // Blocks that may wait for a sealing thread; the owner seals the next
  // one itself while that many wait.
  static constexpr int kWaiting = 2;

  // Blocks go to `fd` from `file_pos` on (just past the header). `slot` must
  // outlive the pipeline.
  WritePipeline(const KeySlot& slot, int fd, const NoncePrefix& prefix, std::string aad,
                uint64_t file_pos);
  WritePipeline(const WritePipeline&) = delete;
  WritePipeline& operator=(const WritePipeline&) = delete;
  // Lets the block being sealed and the one being written run to their end
  // and drops the rest.
  ~WritePipeline();

  // The buffer block `index` gathers in (1 MiB + 16 bytes); waits while the
  // block before it in that buffer is not in the file yet. Blocks come in
  // order: `index` is the one after the last submitted.
  Result<uint8_t*> acquire(uint64_t index);
  // Block `index` of `n` plaintext bytes: gathered in its buffer (`src`
  // null, after acquire) or at `src` (then copied or sealed straight into its
  // buffer). The sealing threads take it unless kWaiting blocks wait for
  // them already; the caller seals it then. A failure here or one already met on a thread
  // is returned; after any failure the pipeline takes nothing more.
  Status submit(uint64_t index, const uint8_t* src, size_t n, bool last);
  // Waits for every submitted block to be in the file, ends the threads and
  // writes the bytes held back. Gives the first failure if there was one.
  Status drain();
  // The first failure met on a thread, without waiting.
  std::optional<CoreError> failure();

 private:
  enum class State { Free, Filling, Queued, Sealing, Sealed };
  struct Buffer {
    std::unique_ptr<uint8_t[]> data;
    State state = State::Free;
    uint64_t index = 0;
    size_t n = 0;
  };

  bool start_threads();
  void seal_loop();
  void write_loop();
  // Appends a sealed block to the file's bytes, writing up to its last 1 MiB
  // boundary; flush() writes the rest. Only one thread at a time calls them:
  // the writing thread, or the owner while there is none.
  Status put(const uint8_t* data, size_t size);
  Status flush();
  void reserve_space(uint64_t end);
  Status seal_into(Buffer& b, const uint8_t* src);
  void fail_locked(const CoreError& e);

  const KeySlot& slot_;
  const int fd_;
  const NoncePrefix prefix_;
  const std::string aad_;

  // Owned by the writer of the file's bytes (see put()).
  uint64_t pos_;
  std::vector<uint8_t> held_;
  uint64_t reserved_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  Buffer buffers_[kBuffers];
  uint64_t submitted_ = 0;   // blocks handed on
  uint64_t next_write_ = 0;  // the block the writing thread waits for
  std::optional<CoreError> failure_;
  bool stop_ = false;
  bool threaded_ = false;  // changed only by the owner, with no thread running
  bool tried_threads_ = false;
  std::thread sealers_[kSealers];
  std::thread writer_;
};

}  // namespace bm::cache
