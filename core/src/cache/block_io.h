#pragma once

// The block steps that the cache file's writer, its reader and their threads
// share: a block's place in the file, exact reads and writes at an offset,
// and sealing and opening one block under the key slot. Blocking.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cache/key_slot.h"
#include "error/result.h"

namespace bm::cache {

using NoncePrefix = std::array<uint8_t, 8>;

namespace block {

inline constexpr const char* kLocked = "кеш закрыт до связи с сервером";
inline constexpr const char* kSealFailed = "шифрование блока кеша не удалось";
inline constexpr const char* kOpenFailed = "блок кеша не расшифровался: кеш повреждён";
inline constexpr const char* kBadMagic = "файл кеша не того формата";
inline constexpr const char* kTooLarge = "файл кеша слишком велик: блоков больше 2^32";
inline constexpr const char* kShort = "файл кеша короче, чем должен быть";

// Where stored block `index` begins in the file.
uint64_t offset_of(uint64_t index);
// Plaintext length of block `index` in a content of `size` bytes.
size_t length_of(uint64_t size, uint64_t index);

// Reads exactly `size` bytes at `offset`; the end of the file first is a
// short file (Io).
Status pread_exact(int fd, uint64_t offset, uint8_t* out, size_t size);
// Writes `a` (an bytes) and then `b` (bn bytes) exactly, from `offset` on.
Status pwrite_exact(int fd, uint64_t offset, const uint8_t* a, size_t an,
                    const uint8_t* b = nullptr, size_t bn = 0);

// Seals `size` bytes at `plain` as block `index` into `out` (size + 16 bytes,
// the tag last; `out` may be `plain`). Errors as encrypt_block's.
Status seal(const KeySlot& slot, const NoncePrefix& prefix, uint64_t index, std::string_view aad,
            const uint8_t* plain, size_t size, uint8_t* out);
// Opens `size` bytes of ciphertext with its tag into `out`; `generation`,
// when given, gets the key slot's generation it was opened under.
Status open(const KeySlot& slot, const NoncePrefix& prefix, uint64_t index, std::string_view aad,
            const uint8_t* stored, size_t size, const uint8_t* tag, uint8_t* out,
            uint64_t* generation);
// Reads stored block `index` (n plaintext bytes) from `fd` and opens it into
// `out`, piece by piece, so that each piece is still in the processor's cache
// when the cipher reads it.
Status load(int fd, const KeySlot& slot, const NoncePrefix& prefix, std::string_view aad,
            uint64_t index, size_t n, uint8_t* out, uint64_t* generation);

}  // namespace block
}  // namespace bm::cache
