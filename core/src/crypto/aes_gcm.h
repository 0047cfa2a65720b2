#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "error/result.h"

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;

namespace bm::crypto {

// An AES-256-GCM key made ready once: the key schedule and the GCM hash key
// are computed when the key is prepared, never per message. Sealing and
// opening only set the 12-byte nonce on an already keyed OpenSSL context.
//
// Thread-safe: any number of threads may seal and open at once. Each call
// borrows a keyed context from a small pool (a copy of the prepared one is
// made only when every pooled context is in use) and gives it back.
class AesGcmKey {
 public:
  static constexpr size_t kKeyBytes = 32;
  static constexpr size_t kNonceBytes = 12;
  static constexpr size_t kTagBytes = 16;

  // Prepares a key from exactly 32 bytes; other lengths and OpenSSL failures
  // give nothing.
  static std::shared_ptr<const AesGcmKey> prepare(std::span<const uint8_t> key);

  ~AesGcmKey();
  AesGcmKey(const AesGcmKey&) = delete;
  AesGcmKey& operator=(const AesGcmKey&) = delete;

  // One message sealed or opened piece by piece, so that a caller can move
  // each piece through the cipher while it is still in the processor's cache.
  // Holds one pooled context until destroyed. Each call returns false once
  // anything failed.
  class Stream {
   public:
    Stream(Stream&& other) noexcept;
    Stream& operator=(Stream&&) = delete;
    Stream(const Stream&) = delete;
    ~Stream();

    // Next piece of the message; `out` may be `in`.
    bool update(const uint8_t* in, size_t size, uint8_t* out);
    // Ends a sealing and writes the 16-byte tag.
    bool finish_seal(uint8_t* tag);
    // Ends an opening: true only when the tag verifies.
    bool finish_open(const uint8_t* tag);

   private:
    friend class AesGcmKey;
    Stream(const AesGcmKey* key, EVP_CIPHER_CTX* ctx, bool ok) : key_(key), ctx_(ctx), ok_(ok) {}
    const AesGcmKey* key_;
    EVP_CIPHER_CTX* ctx_;
    bool ok_;
  };

  Stream begin_seal(const uint8_t* nonce, std::span<const uint8_t> aad) const;
  Stream begin_open(const uint8_t* nonce, std::span<const uint8_t> aad) const;

  // Encrypts `in` into `out` (which may be the same memory) and writes the
  // tag. False when OpenSSL fails.
  bool seal(const uint8_t* nonce, std::span<const uint8_t> aad, const uint8_t* in, size_t size,
            uint8_t* out, uint8_t* tag) const;
  // Decrypts and verifies; `out` may be `in`. False when the tag does not
  // verify (wrong key, nonce, associated data or altered bytes); `out` then
  // holds unusable bytes.
  bool open(const uint8_t* nonce, std::span<const uint8_t> aad, const uint8_t* in, size_t size,
            uint8_t* out, const uint8_t* tag) const;

 private:
  struct Token {};

 public:
  AesGcmKey(Token, EVP_CIPHER_CTX* prepared);

 private:
  EVP_CIPHER_CTX* borrow() const;
  void give_back(EVP_CIPHER_CTX* ctx) const;
  Stream begin(bool encrypt, const uint8_t* nonce, std::span<const uint8_t> aad) const;

  EVP_CIPHER_CTX* prepared_;
  mutable std::mutex pool_mutex_;
  mutable std::vector<EVP_CIPHER_CTX*> pool_;
};

}  // namespace bm::crypto
