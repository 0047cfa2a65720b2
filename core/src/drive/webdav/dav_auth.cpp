/*
 * Decides whether a request to the local WebDAV server may pass. check is the entry: it refuses
 * while the lock lasts, and otherwise has credentials_pass compare the header with the texts
 * prepared by the constructor. A refusal goes to count_failure, which keeps the times of recent
 * failures and sets the lock. Nonces are not stored: make_nonce joins the time to a digest of the
 * secret and that time, and digest_passes recomputes it, so a nonce's origin and age follow from
 * its text.
 */
#include "drive/webdav/dav_auth.h"

#include <openssl/evp.h>

#include <map>

#include "encoding/ascii_case.h"
#include "encoding/base64.h"
#include "encoding/hex.h"
#include "log/log.h"

namespace bm::drive {
namespace {

constexpr std::string_view kTarget = "bm_core::webdav::server";
constexpr auto kWindow = std::chrono::seconds(60);
constexpr auto kLockFor = std::chrono::seconds(60);
constexpr size_t kFailuresThatLock = 10;
constexpr uint64_t kNonceLifetimeS = 3600;

// keep counts bytes, not digits: 16 gives 32 hex digits. It is capped by the length of the digest.
std::string digest_hex(const EVP_MD* md, const void* data, size_t size, size_t keep) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data, size, out, &len, md, nullptr) != 1) return {};
  return hex_lower(std::span<const uint8_t>(out, std::min<size_t>(keep, len)));
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The header holds only visible ASCII and tabs.
bool readable_header(std::string_view h) {
  for (unsigned char c : h) {
    if (!((c >= 0x20 && c <= 0x7E) || c == '\t')) return false;
  }
  return true;
}

// Digest parameters: name=value or name="value", separated by commas; names
// in lower case, a repeated name keeps its last value.
std::map<std::string, std::string> digest_params(std::string_view text) {
  std::map<std::string, std::string> out;
  text = trim(text);
  while (!text.empty()) {
    size_t eq = text.find('=');
    if (eq == std::string_view::npos) break;
    // Leftover commas can precede the name. In a="x" , b=1 the blank after the closing quote hides
    // the comma from the clean-up below, so the next name arrives as ", b" and is reduced to "b"
    // here.
    std::string_view name = trim(text.substr(0, eq));
    while (!name.empty() && name.front() == ',') name.remove_prefix(1);
    std::string key = ascii_lower(trim(name));
    text.remove_prefix(eq + 1);
    std::string value;
    // A quoted value runs to the next quote, so a comma inside it, as in uri="/a,b", does not end
    // it; a backslash has no special meaning. Without a closing quote the rest of the text becomes
    // the value and the loop ends.
    if (!text.empty() && text.front() == '"') {
      size_t close = text.find('"', 1);
      if (close == std::string_view::npos) {
        value = std::string(text.substr(1));
        text = {};
      } else {
        value = std::string(text.substr(1, close - 1));
        text.remove_prefix(close + 1);
      }
    } else {
      size_t comma = text.find(',');
      value = std::string(trim(text.substr(0, comma)));
      text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma);
    }
    while (!text.empty() && text.front() == ',') text.remove_prefix(1);
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    out[std::move(key)] = std::move(value);
  }
  return out;
}

// An unsigned 64-bit hexadecimal number with an optional leading "+".
std::optional<uint64_t> parse_hex64(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    // The size is tested before the shift, which would otherwise push the top digit out. Sixteen
    // significant digits fit; a seventeenth gives none.
    if (d < 0 || v > (UINT64_MAX >> 4)) return std::nullopt;
    v = (v << 4) | static_cast<uint64_t>(d);
  }
  return v;
}

}  // namespace

std::string md5_hex(std::string_view text) {
  return digest_hex(EVP_md5(), text.data(), text.size(), 16);
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are gathered over the full length, so the running time does not tell where the
  // first one lies.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

WebdavAuth::WebdavAuth(std::string_view password, std::array<uint8_t, 32> nonce_secret,
                       DavClocks clocks)
    : nonce_secret_(nonce_secret), clocks_(std::move(clocks)) {
  std::string pair = std::string(kDavUser) + ":" + std::string(password);
  basic_token_ = base64_encode(reinterpret_cast<const uint8_t*>(pair.data()), pair.size());
  // The first hash of the Digest scheme. The client computes the same one from the realm in
  // digest_challenge, so both places have to use kDavRealm.
  ha1_ =
      md5_hex(std::string(kDavUser) + ":" + std::string(kDavRealm) + ":" + std::string(password));
}

std::string WebdavAuth::nonce_digest(uint64_t seconds) const {
  unsigned char buf[40];
  std::copy(nonce_secret_.begin(), nonce_secret_.end(), buf);
  // Most significant byte first: i = 0 shifts by 56, i = 7 by 0. The 32 bytes of the secret and
  // these 8 fill buf exactly.
  for (int i = 0; i < 8; ++i) buf[32 + i] = static_cast<unsigned char>(seconds >> (56 - 8 * i));
  return digest_hex(EVP_sha256(), buf, sizeof buf, 16);
}

std::string WebdavAuth::make_nonce() const {
  int64_t now = clocks_.unix_seconds();
  // A clock before 1970 counts as 0, here and in digest_passes, so both sides agree on the time.
  // At second 1000 the nonce starts with "3e8-".
  uint64_t secs = now < 0 ? 0 : static_cast<uint64_t>(now);
  char hex[24];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(secs));
  return std::string(hex) + "-" + nonce_digest(secs);
}

std::string WebdavAuth::digest_challenge() const {
  return "Digest realm=\"" + std::string(kDavRealm) + "\", qop=\"auth\", algorithm=MD5, nonce=\"" +
         make_nonce() + "\"";
}

std::string_view WebdavAuth::basic_challenge() {
  return "Basic realm=\"Brimsel\", charset=\"UTF-8\"";
}

bool WebdavAuth::digest_passes(std::string_view text, std::string_view method,
                               std::string_view target) const {
  auto p = digest_params(text);
  auto get = [&p](const char* k) -> const std::string* {
    auto it = p.find(k);
    return it == p.end() ? nullptr : &it->second;
  };
  const std::string *username = get("username"), *nonce = get("nonce"), *uri = get("uri"),
                    *response = get("response");
  if (!username || !nonce || !uri || !response) return false;
  if (*username != kDavUser) return false;
  // The realm may be missing; a different one could not match anyway, since ha1_ contains it.
  if (const std::string* realm = get("realm"); realm && *realm != kDavRealm) return false;
  size_t dash = nonce->find('-');
  if (dash == std::string::npos) return false;
  auto issued = parse_hex64(std::string_view(*nonce).substr(0, dash));
  if (!issued) return false;
  int64_t now_s = clocks_.unix_seconds();
  uint64_t now = now_s < 0 ? 0 : static_cast<uint64_t>(now_s);
  // The first test keeps the unsigned subtraction from wrapping for a time that lies ahead. With
  // now at 5000, a nonce of second 1400 still passes and one of 1399 does not.
  if (*issued > now || now - *issued > kNonceLifetimeS) return false;
  // The time was read from the client's own text, so it is only believed once the digest made with
  // the secret matches.
  if (!constant_time_equal(std::string_view(*nonce).substr(dash + 1), nonce_digest(*issued))) {
    return false;
  }
  // The hash below is made over the client's uri, so that uri must first be tied to the real
  // request. For the target "/a?x=1" both the full text and "/a" are accepted; without a "?" the
  // two comparisons are the same.
  if (*uri != target && *uri != target.substr(0, target.find('?'))) return false;
  std::string ha2 = md5_hex(std::string(method) + ":" + *uri);
  std::string expected;
  const std::string* qop = get("qop");
  // A client that sends no qop uses the older form of Digest, without nc and cnonce. Once qop is
  // present, both are required.
  if (qop == nullptr) {
    expected = md5_hex(ha1_ + ":" + *nonce + ":" + ha2);
  } else {
    const std::string *nc = get("nc"), *cnonce = get("cnonce");
    if (*qop != "auth" || !nc || !cnonce) return false;
    expected = md5_hex(ha1_ + ":" + *nonce + ":" + *nc + ":" + *cnonce + ":auth:" + ha2);
  }
  // Clients may write the response in upper case, while md5_hex gives lower case.
  return constant_time_equal(ascii_lower(*response), expected);
}

bool WebdavAuth::credentials_pass(std::string_view header, std::string_view method,
                                  std::string_view target) const {
  // Six is the length of "Basic ", the shortest prefix handled below.
  if (header.size() < 6 || !readable_header(header)) return false;
  if (header.starts_with("Basic ")) {
    return constant_time_equal(trim(header.substr(6)), basic_token_);
  }
  if (header.size() >= 7 && header.starts_with("Digest ")) {
    return digest_passes(header.substr(7), method, target);
  }
  return false;
}

int WebdavAuth::count_failure() {
  std::lock_guard failures_guard(failures_mutex_);
  auto now = clocks_.mono();
  // The new failure is added first and so counts itself. Times are taken under the mutex and stay
  // in order, so old ones are dropped from the front. Nine failures at second 0 and one at second
  // 60 lock; at second 61 the nine would be gone.
  failures_.push_back(now);
  while (!failures_.empty() && now - failures_.front() > kWindow) failures_.pop_front();
  if (failures_.size() < kFailuresThatLock) return 401;
  {
    // This is the only place where both mutexes are held, failures_mutex_ first. Taking them the
    // other way round elsewhere could deadlock.
    std::lock_guard lock_guard(lock_mutex_);
    locked_until_ = now + kLockFor;
  }
  // Counting starts anew after the lock; with the old entries kept, a single further failure could
  // lock again.
  failures_.clear();
  log::warn(kTarget, "WebDAV: слишком много неверных паролей, вход закрыт на 60 с");
  return 429;
}

int WebdavAuth::check(std::optional<std::string_view> authorization, std::string_view method,
                      std::string_view target) {
  {
    // The block releases the mutex before count_failure may lock it again on this same thread. An
    // expired time is left in place, as the comparison no longer holds for it.
    std::lock_guard lock_guard(lock_mutex_);
    if (locked_until_ && clocks_.mono() < *locked_until_) return 429;
  }
  // No credentials at all is how every Digest client begins: answered with
  // the challenge, never counted.
  if (!authorization) return 401;
  if (credentials_pass(*authorization, method, target)) return 0;
  return count_failure();
}

}  // namespace bm::drive
