#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <utility>

#include "crypto/aes_gcm.h"

namespace bm::cache {

// The content key as the cache uses it: a prepared AES-256-GCM cipher.
using ContentKey = crypto::AesGcmKey;

// The cache's key slot: an optional content key under a read-write lock.
// Block sealing and opening hold the read lock for the whole block; the key
// binding takes the write lock only to put a key in or take it out. An empty
// slot means the cache is locked.
//
// Every change of the slot moves its generation on, so a holder of decrypted
// plaintext can tell that the key it was opened with is still the one in place.
class KeySlot {
 public:
  explicit KeySlot(std::shared_ptr<const ContentKey> key = nullptr) : key_(std::move(key)) {}

  // Runs fn(const ContentKey*, generation) under the read lock; the key is
  // null while the slot is empty.
  template <class F>
  auto with_key(F&& fn) const {
    std::shared_lock lock(mutex_);
    return fn(key_.get(), generation_);
  }

  void install(std::shared_ptr<const ContentKey> key) {
    std::unique_lock lock(mutex_);
    key_ = std::move(key);
    ++generation_;
  }
  void clear() { install(nullptr); }

  bool empty() const {
    std::shared_lock lock(mutex_);
    return key_ == nullptr;
  }

 private:
  mutable std::shared_mutex mutex_;
  std::shared_ptr<const ContentKey> key_;
  uint64_t generation_ = 0;
};

}  // namespace bm::cache
