/*
 * Runs AES-256-GCM over OpenSSL contexts that already hold the key. One prepared context serves as
 * the template; a message borrows a pooled copy, sets its nonce and direction, passes its bytes
 * through a Stream, and the Stream's destructor returns the context. Whole-message calls use the
 * same Stream as piecewise ones. Streams point back at the key without owning it, so the key must
 * outlive them.
 */
#include "crypto/aes_gcm.h"

#include <openssl/evp.h>

#include <climits>
#include <utility>

namespace bm::crypto {

namespace {

// Pooled contexts beyond this many are freed instead of kept.
constexpr size_t kPoolMax = 8;

}  // namespace

std::shared_ptr<const AesGcmKey> AesGcmKey::prepare(std::span<const uint8_t> key) {
  if (key.size() != kKeyBytes) return nullptr;
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return nullptr;
  // The order matters: the cipher is chosen first, then its nonce length, and the key comes last
  // with no nonce, which each message supplies later.
  if (EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceBytes, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nullptr) != 1) {
    EVP_CIPHER_CTX_free(ctx);
    return nullptr;
  }
  return std::make_shared<const AesGcmKey>(Token{}, ctx);
}

AesGcmKey::AesGcmKey(Token, EVP_CIPHER_CTX* prepared) : prepared_(prepared) {}

AesGcmKey::~AesGcmKey() {
  for (auto* c : pool_) EVP_CIPHER_CTX_free(c);
  EVP_CIPHER_CTX_free(prepared_);
}

EVP_CIPHER_CTX* AesGcmKey::borrow() const {
  {
    // The lock covers only the pool. Copying happens outside it, which works because the prepared
    // context is not changed after construction.
    std::lock_guard lock(pool_mutex_);
    if (!pool_.empty()) {
      auto* c = pool_.back();
      pool_.pop_back();
      return c;
    }
  }
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  if (c == nullptr) return nullptr;
  if (EVP_CIPHER_CTX_copy(c, prepared_) != 1) {
    EVP_CIPHER_CTX_free(c);
    return nullptr;
  }
  return c;
}

// The context goes back still holding its last message's state; the next begin() replaces the
// nonce before use.
void AesGcmKey::give_back(EVP_CIPHER_CTX* ctx) const {
  {
    std::lock_guard lock(pool_mutex_);
    if (pool_.size() < kPoolMax) {
      pool_.push_back(ctx);
      return;
    }
  }
  EVP_CIPHER_CTX_free(ctx);
}

AesGcmKey::Stream AesGcmKey::begin(bool encrypt, const uint8_t* nonce,
                                   std::span<const uint8_t> aad) const {
  // OpenSSL takes lengths as int. A Stream without a context reports failure from its first call
  // and has nothing to give back.
  if (aad.size() > static_cast<size_t>(INT_MAX)) return Stream(this, nullptr, false);
  EVP_CIPHER_CTX* ctx = borrow();
  if (ctx == nullptr) return Stream(this, nullptr, false);
  int len = 0;
  // Only the nonce and the direction change; the keyed state stays.
  bool ok = EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, nonce, encrypt ? 1 : 0) == 1 &&
            (aad.empty() ||
             EVP_CipherUpdate(ctx, nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1);
  return Stream(this, ctx, ok);
}

AesGcmKey::Stream AesGcmKey::begin_seal(const uint8_t* nonce, std::span<const uint8_t> aad) const {
  return begin(true, nonce, aad);
}

AesGcmKey::Stream AesGcmKey::begin_open(const uint8_t* nonce, std::span<const uint8_t> aad) const {
  return begin(false, nonce, aad);
}

// The source loses its context, so that only one of the two Streams returns it to the pool.
AesGcmKey::Stream::Stream(Stream&& o) noexcept
    : key_(o.key_), ctx_(std::exchange(o.ctx_, nullptr)), ok_(o.ok_) {}

AesGcmKey::Stream::~Stream() {
  if (ctx_ != nullptr) key_->give_back(ctx_);
}

// An empty piece changes nothing. GCM gives out as many bytes as it takes in, so a different
// length counts as failure, and a failure sticks for all later calls.
bool AesGcmKey::Stream::update(const uint8_t* in, size_t size, uint8_t* out) {
  if (!ok_ || size == 0) return ok_;
  if (size > static_cast<size_t>(INT_MAX)) return ok_ = false;
  int len = 0;
  ok_ = EVP_CipherUpdate(ctx_, out, &len, in, static_cast<int>(size)) == 1 &&
        static_cast<size_t>(len) == size;
  return ok_;
}

bool AesGcmKey::Stream::finish_seal(uint8_t* tag) {
  if (!ok_) return false;
  // GCM has no padding and the final call writes no message bytes; the buffer only satisfies the
  // interface.
  uint8_t none[16];
  int tail = 0;
  ok_ = EVP_CipherFinal_ex(ctx_, none, &tail) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_GET_TAG, kTagBytes, tag) == 1;
  return ok_;
}

// The expected tag must be set before the final call, which does the comparison. Pieces already
// written by update() are unverified until this returns true.
bool AesGcmKey::Stream::finish_open(const uint8_t* tag) {
  if (!ok_) return false;
  uint8_t none[16];
  int tail = 0;
  ok_ =
      EVP_CIPHER_CTX_ctrl(ctx_, EVP_CTRL_GCM_SET_TAG, kTagBytes, const_cast<uint8_t*>(tag)) == 1 &&
      EVP_CipherFinal_ex(ctx_, none, &tail) == 1;
  return ok_;
}

bool AesGcmKey::seal(const uint8_t* nonce, std::span<const uint8_t> aad, const uint8_t* in,
                     size_t size, uint8_t* out, uint8_t* tag) const {
  Stream s = begin(true, nonce, aad);
  return s.update(in, size, out) && s.finish_seal(tag);
}

bool AesGcmKey::open(const uint8_t* nonce, std::span<const uint8_t> aad, const uint8_t* in,
                     size_t size, uint8_t* out, const uint8_t* tag) const {
  Stream s = begin(false, nonce, aad);
  return s.update(in, size, out) && s.finish_open(tag);
}

}  // namespace bm::crypto
