#pragma once

// The block buffers of one upload. The file is read one block at a time into
// a buffer that the block's transfer then shares with the request body; once
// every holder has let go, the buffer goes back here and the next block is
// read into it. An upload with P transfers at once so needs P + 1 buffers for
// its whole length, each allocated (and filled) once, whichever threads read
// into them and let go of them. Memory so depends on P and the block size,
// never on how the allocator keeps memory freed on other threads.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "transport/http_message.h"

namespace bm::upload {

class BlockBuffers : public std::enable_shared_from_this<BlockBuffers> {
 public:
  static std::shared_ptr<BlockBuffers> make();

  // A buffer of exactly `length` bytes, whose content is left as it was: the
  // caller overwrites all of it. Thread-safe.
  std::unique_ptr<transport::Bytes> take(size_t length);
  // Shares a filled buffer; it comes back to this pool once the last copy
  // of the pointer is gone (or is freed, when the pool is gone by then).
  std::shared_ptr<const transport::Bytes> share(std::unique_ptr<transport::Bytes> buffer);

  // Buffers allocated so far.
  size_t allocated() const;

 private:
  BlockBuffers() = default;
  void give_back(transport::Bytes* buffer);

  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<transport::Bytes>> free_;
  size_t allocated_ = 0;
};

}  // namespace bm::upload
