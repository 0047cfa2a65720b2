#pragma once

// The encrypted cache file. One file holds one content version:
//
//   offset 0                 "BMC1"
//   offset 4                 8-byte nonce prefix, random per file
//   offset 12 + i * 1048592  block i: AES-256-GCM ciphertext of n(i) plaintext
//                            bytes followed by its 16-byte tag
//
// Blocks hold 1 MiB of plaintext each, the last one the remainder; an empty
// content has no block. The file carries no size: the index entry does. The
// nonce of block i is the prefix followed by i as 4 big-endian bytes, and the
// associated data of every block is the entry's version id, so a block opens
// only at its own position inside a file of its own version.
//
// All functions here block on the disk; async callers run them on the
// runtime's blocking pool (cache_async.h).

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cache/block_io.h"
#include "cache/cache_entry.h"
#include "cache/key_slot.h"
#include "error/result.h"

namespace bm::cache {

inline constexpr char kMagic[4] = {'B', 'M', 'C', '1'};
inline constexpr size_t kHeaderBytes = 12;
inline constexpr size_t kBlockBytes = 1048576;
inline constexpr size_t kTagBytes = 16;
inline constexpr size_t kStoredBlockBytes = kBlockBytes + kTagBytes;
// Block indexes are 32 bits wide inside the nonce: a content that would need
// more blocks than that is refused rather than let the nonce repeat.
inline constexpr uint64_t kMaxBlocks = uint64_t{1} << 32;

// File length for a content of `size` bytes: 12 + size + 16 per block.
uint64_t cache_file_length(uint64_t size);

// The file of an entry id inside the cache folder, and its temporary sibling.
std::filesystem::path cache_file_path(const std::filesystem::path& dir, std::string_view id);
std::filesystem::path cache_part_path(const std::filesystem::path& dir, std::string_view id);

// Seals one block under the slot's read lock: ciphertext with the tag
// appended. Errors: empty slot "кеш закрыт до связи с сервером" (Message);
// an index of 2^32 or more "файл кеша слишком велик: блоков больше 2^32"
// (Message); an OpenSSL failure "шифрование блока кеша не удалось" (Message).
Result<std::vector<uint8_t>> encrypt_block(const KeySlot& slot, const NoncePrefix& prefix,
                                           uint64_t index, std::string_view aad,
                                           std::span<const uint8_t> plain);
// The same into caller memory: `out` gets plain.size() + 16 bytes and may
// begin at plain.data() (sealing in place).
Status encrypt_block_into(const KeySlot& slot, const NoncePrefix& prefix, uint64_t index,
                          std::string_view aad, std::span<const uint8_t> plain, uint8_t* out);

// Opens one stored block (ciphertext + tag) under the slot's read lock.
// Errors: empty slot and index as for sealing; a block that does not open
// "блок кеша не расшифровался: кеш повреждён" (Checksum).
Result<std::vector<uint8_t>> decrypt_block(const KeySlot& slot, const NoncePrefix& prefix,
                                           uint64_t index, std::string_view aad,
                                           std::span<const uint8_t> stored);

// A thread of one cache file's own that opens blocks ahead of the reads.
// Defined in cache_file.cpp.
class BlockWorker;
class BlockBufferPool;
class WritePipeline;
class WritePool;

// One cache file being written. Made by create(), fed in order by append(),
// ended by finish(), which moves "<id>.bmc.part" to "<id>.bmc". A writer that
// is dropped unfinished removes its temporary file. Owned by one task.
//
// Blocks are sealed and written through a WritePipeline (write_pipeline.h):
// once a first whole block is there, the threads of a WritePool
// (write_pool.h) seal and write them beside the caller, with up to five
// block buffers of the writer's own in turn. A block that fails on a thread
// is reported by the next call that hands a block over, by finish(), or by
// an append() that finds it already over; from then on the writer is broken
// as after any other failure, and the pool's other files go on. A content
// smaller than one block is sealed and written by the caller alone.
class CacheFileWriter {
 public:
  // Draws the id (UUID v4) and the nonce prefix, creates "<id>.bmc.part" in
  // `dir` with mode 0600 and writes the header. Input/output errors as Io.
  // The blocks go through `pool`, which the writer keeps while it lives;
  // without one, through threads of the writer's own, ended with it.
  static Result<CacheFileWriter> create(const std::filesystem::path& dir,
                                        std::shared_ptr<const KeySlot> slot, std::string node_id,
                                        std::string version_id, std::string etag, bool transformed,
                                        std::shared_ptr<WritePool> pool = nullptr);

  CacheFileWriter(CacheFileWriter&& other) noexcept;
  CacheFileWriter& operator=(CacheFileWriter&&) = delete;
  CacheFileWriter(const CacheFileWriter&) = delete;
  // Lets the blocks that threads are sealing or writing run to their end,
  // then closes the file (and removes it when unfinished).
  ~CacheFileWriter();

  // Feeds content bytes; every time a block's worth is gathered it is sealed
  // and written. Whole blocks are taken straight from `data`.
  Status append(std::span<const uint8_t> data);
  // Seals the buffered bytes as the next block and has it written at its
  // place in the file; an empty buffer writes nothing. A failure leaves the
  // writer unusable: every later call gives the same error, and the file is
  // never finished.
  Status write_block();
  // Writes the remainder, waits for every block to be in the file, closes it
  // and moves it to its final name. Gives the finished entry (size and path
  // set); not yet in any index.
  Result<CacheEntry> finish();

  const CacheEntry& entry() const { return entry_; }
  const std::filesystem::path& part_path() const { return part_path_; }

 private:
  CacheFileWriter();
  Status submit(const uint8_t* src, size_t size, bool last);
  CoreError fail(CoreError e);

  CacheEntry entry_;
  std::shared_ptr<const KeySlot> slot_;
  std::filesystem::path part_path_;
  int fd_ = -1;
  NoncePrefix prefix_{};
  // The buffer the next block gathers in (null until its first byte), and
  // how much it holds.
  uint8_t* gathering_ = nullptr;
  size_t buffered_ = 0;
  // Content bytes handed on, and the index of the next block.
  uint64_t written_ = 0;
  uint64_t next_block_ = 0;
  bool finished_ = false;
  std::optional<CoreError> broken_;
  std::unique_ptr<WritePipeline> pipeline_;
};

// Plaintext lent out of a cache file reader: `size` bytes at `bytes`, which
// stay valid and unchanged while any copy of `bytes` is held. The memory goes
// back to the reader's buffers when the last copy is dropped.
struct LentBytes {
  std::shared_ptr<const uint8_t> bytes;
  size_t size = 0;
};

// Reads byte ranges of one cache file. The file is opened and its header
// checked by the first read that needs it, and stays open. The block decrypted
// last is kept, so sequential reads smaller than a block open each block once;
// it is used only while the key slot still holds the key it was opened with.
// Owned by one task at a time.
//
// Three threads of the reader's own open blocks ahead, into buffers of its
// own (up to kAheadBlocks of them), while the read opens the first block it
// needs and copies out those opened ahead: in a read of several blocks, all
// but the first are opened there; once reads go on from where the one before
// ended, also the blocks past the range, for the reads to come. A block
// opened there serves only while the key slot still holds the key it was
// opened with, and a block that failed there is opened again by the call
// that wants it, so the errors are those of a plain read.
//
// lend() and lend_ready() hand the buffers that whole blocks were opened
// into over to the caller instead of copying them out, so that a reader
// that writes them on (a socket) copies the plaintext nowhere; the reader
// takes fresh buffers for the blocks it opens next, and buffers come back to
// it as the caller drops them.
class CacheFileReader {
 public:
  static constexpr size_t kAheadBlocks = 4;

  CacheFileReader(std::shared_ptr<const KeySlot> slot, CacheEntry entry);
  CacheFileReader(CacheFileReader&& other) noexcept;
  CacheFileReader& operator=(CacheFileReader&&) = delete;
  CacheFileReader(const CacheFileReader&) = delete;
  // Waits for the blocks the reader's threads are at, then closes the file.
  ~CacheFileReader();

  // The plaintext of [offset, offset + length) clipped to the entry's size;
  // empty without touching the file when offset >= size or length = 0.
  // Errors: open, seek, read failures and a short file as Io; a wrong magic
  // "файл кеша не того формата" (Checksum); the block errors above.
  Result<std::vector<uint8_t>> read_range(uint64_t offset, uint64_t length);
  // The same into `out`: fills min(out.size(), size - offset) bytes and gives
  // that count.
  Result<size_t> read_into(uint64_t offset, std::span<uint8_t> out);
  // The same range as pieces of lent memory, in order: one piece per block,
  // whole blocks in the buffer they were opened into, the parts of blocks at
  // the ends of the range copied into one of the reader's buffers. Errors as
  // read_range's; nothing of the range is given on an error.
  Result<std::vector<LentBytes>> lend(uint64_t offset, uint64_t length);
  // Without blocking: the whole blocks from `offset` on (a block boundary)
  // that are open already, the one kept from the read before or those the
  // reader's threads opened, up to `length` bytes, stopping at the first
  // that is not ready (and at the entry's end). Empty when the first is
  // not, or the offset is not on a block boundary. Counts as a read for the
  // blocks opened ahead.
  std::vector<LentBytes> lend_ready(uint64_t offset, uint64_t length);
  // Tells the reader that reads will go on in order through
  // [offset, offset + length): a read inside that run opens blocks ahead up
  // to its end from the first read on, and no further. Touches no file.
  void expect(uint64_t offset, uint64_t length);

  const CacheEntry& entry() const { return entry_; }

 private:
  Status open_file();
  // The blocks up to which this read opens ahead: the end of the expected
  // run it lies in; else the end of the range, or of the file when the read
  // goes on from where the one before ended.
  uint64_t ahead_limit(uint64_t first, uint64_t last);
  // The last block of the expected run that block `first` lies in.
  std::optional<uint64_t> expected_last(uint64_t first) const;
  // Bytes [from, to) of block `i` into `dst`, by the kept block, a block
  // opened ahead or opening it here.
  Status read_block(uint64_t i, size_t from, size_t to, uint8_t* dst, uint64_t limit);
  // Lends the buffer of a block opened ahead (ahead_[k]) out.
  LentBytes lend_ahead(size_t k, size_t n);
  // Whether the kept block is block `i`, opened under the key still in the
  // slot (a kept block of another key is forgotten here).
  bool kept_is(uint64_t i);
  // Lends the kept block's buffer out (n bytes).
  LentBytes lend_kept(size_t n);
  // Called as block `block` is read: hands the reader's threads the blocks
  // they should open next, none past `limit`.
  void plan_ahead(uint64_t block, uint64_t limit);
  struct Ahead {
    size_t buffer;  // ahead_[buffer] holds the plaintext
    uint64_t generation;
  };
  // When the reader's threads have opened `block` under the key still in the
  // slot: where it is. Drops the blocks before it that were opened ahead.
  // Without `wait`, stops at a block the threads are still at.
  std::optional<Ahead> take_ahead(uint64_t block, bool wait = true);

  std::shared_ptr<const KeySlot> slot_;
  CacheEntry entry_;
  int fd_ = -1;
  NoncePrefix prefix_{};
  std::unique_ptr<uint8_t[]> kept_;
  std::optional<uint64_t> kept_block_;
  uint64_t kept_generation_ = 0;
  // The last block of the read before.
  std::optional<uint64_t> prev_last_;
  // The first and last block of the run expect() announced.
  std::optional<std::pair<uint64_t, uint64_t>> expected_;
  // Plaintext of the blocks the reader's threads open, and the last block
  // handed to them.
  std::unique_ptr<uint8_t[]> ahead_[kAheadBlocks];
  std::optional<uint64_t> queued_last_;
  // Where the buffers come from and, once lent, go back to.
  std::shared_ptr<BlockBufferPool> pool_;
  std::unique_ptr<BlockWorker> worker_;
};

}  // namespace bm::cache
