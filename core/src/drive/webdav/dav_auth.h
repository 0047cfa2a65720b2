#pragma once

// The credential check of the local WebDAV server: HTTP Basic and Digest
// (MD5, qop auth) for the one user "brimsel" of realm "Brimsel", self-checking
// nonces, and the lock-out after ten counted failures within a minute.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace bm::drive {

inline constexpr std::string_view kDavUser = "brimsel";
inline constexpr std::string_view kDavRealm = "Brimsel";

// The clocks of the gate: a monotonic one for the failure window and the
// lock, the wall clock (whole Unix seconds) for nonces.
struct DavClocks {
  std::function<std::chrono::steady_clock::time_point()> mono = [] {
    return std::chrono::steady_clock::now();
  };
  std::function<int64_t()> unix_seconds = [] {
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count());
  };
};

// One per running server. The texts and the nonce secret are fixed at start
// and read without locking; the failure window and the lock each have their
// own mutex, taken in that order and never across an await.
class WebdavAuth {
 public:
  // `nonce_secret`: 32 random bytes drawn at start.
  WebdavAuth(std::string_view password, std::array<uint8_t, 32> nonce_secret,
             DavClocks clocks = {});
  WebdavAuth(const WebdavAuth&) = delete;
  WebdavAuth& operator=(const WebdavAuth&) = delete;

  const std::string& basic_token() const { return basic_token_; }
  const std::string& ha1() const { return ha1_; }

  // 32 lowercase hex digits: the first 16 bytes of SHA-256 over the nonce
  // secret and `seconds` as 8 big-endian bytes.
  std::string nonce_digest(uint64_t seconds) const;
  // "{seconds in lowercase hex}-{nonce_digest}" for the current second.
  std::string make_nonce() const;

  // 0 (pass), 401 or 429. While locked every request is 429 and nothing is
  // counted. A request without an Authorization header gets 401 without
  // being counted: every Digest client's first request is one. Every other
  // refusal is counted; the tenth counted one within 60 s (an entry exactly
  // 60 s old still counts) locks for 60 s, is itself answered 429 and logs
  // one warning. A success leaves the window as it is.
  int check(std::optional<std::string_view> authorization, std::string_view method,
            std::string_view target);

  // The two challenges of a 401, in the order they are sent.
  std::string digest_challenge() const;
  static std::string_view basic_challenge();

 private:
  bool credentials_pass(std::string_view header, std::string_view method,
                        std::string_view target) const;
  bool digest_passes(std::string_view params, std::string_view method,
                     std::string_view target) const;
  int count_failure();

  std::string basic_token_;
  std::string ha1_;
  std::array<uint8_t, 32> nonce_secret_;
  DavClocks clocks_;

  std::mutex failures_mutex_;
  std::deque<std::chrono::steady_clock::time_point> failures_;
  std::mutex lock_mutex_;
  std::optional<std::chrono::steady_clock::time_point> locked_until_;
};

// MD5 of the bytes as 32 lowercase hex digits.
std::string md5_hex(std::string_view text);

// Equal length and equal bytes, compared without an early exit.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace bm::drive
