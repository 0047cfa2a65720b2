/*
 * Places, reads, writes, seals and opens the blocks of a cache file. A block's index fixes both
 * its file offset and its nonce, and the cipher runs inside the key slot's with_key callback,
 * which supplies the key and its generation. load joins reading and opening in one pass, so its
 * output counts as authenticated only after the tag at the end has matched.
 */
#include "cache/block_io.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

#include "cache/cache_file.h"

namespace bm::cache::block {

namespace {

// A block is read and opened in pieces of this size.
constexpr size_t kPiece = 128 * 1024;

// The prefix fills bytes 0 to 7 and the index follows, high byte first: index 258 ends the nonce
// in 0, 0, 1, 2. A nonce must not repeat under one key, so callers check kMaxBlocks before they
// narrow the index to 32 bits.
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

}  // namespace

uint64_t offset_of(uint64_t index) { return kHeaderBytes + index * kStoredBlockBytes; }

// The block must begin within the content: if index * kBlockBytes exceeds size, the subtraction
// wraps and a full block comes back. With size = 2 * kBlockBytes + 5, block 2 has length 5.
size_t length_of(uint64_t size, uint64_t index) {
  return static_cast<size_t>(std::min<uint64_t>(kBlockBytes, size - index * kBlockBytes));
}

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

Status pwrite_exact(int fd, uint64_t offset, const uint8_t* a, size_t an, const uint8_t* b,
                    size_t bn) {
  while (an + bn > 0) {
    iovec parts[2];
    int count = 0;
    if (an > 0) parts[count++] = {const_cast<uint8_t*>(a), an};
    if (bn > 0) parts[count++] = {const_cast<uint8_t*>(b), bn};
    ssize_t n = ::pwritev(fd, parts, count, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return CoreError::io_from_errno(errno);
    }
    auto done = static_cast<size_t>(n);
    offset += done;
    // A write may stop anywhere, even across the two parts. With an = 10, bn = 16 and 14 bytes
    // written, a is used up and b moves on by 4, leaving 12 for the next round.
    const size_t from_a = std::min(done, an);
    a += from_a;
    an -= from_a;
    done -= from_a;
    b += done;
    bn -= done;
  }
  return {};
}

Status seal(const KeySlot& slot, const NoncePrefix& prefix, uint64_t index, std::string_view aad,
            const uint8_t* plain, size_t size, uint8_t* out) {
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

Status open(const KeySlot& slot, const NoncePrefix& prefix, uint64_t index, std::string_view aad,
            const uint8_t* stored, size_t size, const uint8_t* tag, uint8_t* out,
            uint64_t* generation) {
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

Status load(int fd, const KeySlot& slot, const NoncePrefix& prefix, std::string_view aad,
            uint64_t index, size_t n, uint8_t* out, uint64_t* generation) {
  if (index >= kMaxBlocks) return CoreError::message(kTooLarge);
  const auto nonce = nonce_of(prefix, static_cast<uint32_t>(index));
  const uint64_t at = offset_of(index);
  // The file reads run inside the callback too, because the key is in use from begin_open until
  // the tag is checked.
  return slot.with_key([&](const ContentKey* key, uint64_t gen) -> Status {
    if (key == nullptr) return CoreError::message(kLocked);
    auto opening = key->begin_open(nonce.data(), bytes_of(aad));
    for (size_t off = 0; off < n; off += kPiece) {
      // The last piece takes the rest: a 300 KiB block is read as 128, 128 and 44 KiB.
      const size_t m = std::min(kPiece, n - off);
      if (auto st = pread_exact(fd, at + off, out + off, m); !st) return st;
      opening.update(out + off, m, out + off);
    }
    // The tag lies right behind the n ciphertext bytes. Until finish_open accepts it, out holds
    // unverified plaintext, so a caller must not use out after an error.
    uint8_t tag[kTagBytes];
    if (auto st = pread_exact(fd, at + n, tag, kTagBytes); !st) return st;
    if (!opening.finish_open(tag)) return CoreError::checksum(kOpenFailed);
    // Set on success only; the reader compares it with the slot's current generation before it
    // uses a block opened ahead.
    if (generation != nullptr) *generation = gen;
    return {};
  });
}

}  // namespace bm::cache::block
