#pragma once

// What happens to the content key, decided without touching anything: given
// the key's secrets as stored, the cache's server-bound flag, the server's
// key text (or none) and the time, the functions here give the ordered steps
// that carry the decision out and the outcome. key_store.cpp runs the steps
// against the secret store and the cache; a failing step ends the run, and
// the steps before it stay done.
//
// The key is in one of four states:
//   local    a local key, not server-bound: open, no deadline
//   bound    a key, server-bound, now <= deadline: open
//   expired  a key, server-bound, now > deadline: counts as locked
//   locked   no key (server-bound): locked until a binding brings one

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cache/cache_key.h"
#include "error/result.h"

namespace bm::cache {

// The three secret entries of the content key, as stored (absent: none).
struct KeySecrets {
  std::optional<std::string> local;    // "cache-key"
  std::optional<std::string> wrapped;  // "cache-key-wrapped"
  std::optional<std::string> grace;    // "cache-key-grace"

  bool operator==(const KeySecrets&) const = default;
};

// Randomness a decision may need, drawn before it is made.
struct KeyFresh {
  std::array<uint8_t, 32> key{};    // a new content key
  std::array<uint8_t, 12> nonce{};  // the nonce of a new sealing
};
Result<KeyFresh> draw_key_fresh();

namespace step {
// Empties the cache (index and files); its file count goes into Rotated.
struct ClearCache {
  bool operator==(const ClearCache&) const = default;
};
struct SetSecret {
  std::string name;
  std::string value;
  bool operator==(const SetSecret&) const = default;
};
struct DeleteSecret {
  std::string name;
  bool operator==(const DeleteSecret&) const = default;
};
// Puts a content key into the slot, or empties it (none).
struct Install {
  std::optional<std::vector<uint8_t>> key;
  bool operator==(const Install&) const = default;
};
// Sets the server-bound flag and the grace deadline.
struct Arm {
  bool server_bound = false;
  int64_t deadline = 0;
  bool operator==(const Arm&) const = default;
};
}  // namespace step

using KeyStep =
    std::variant<step::ClearCache, step::SetSecret, step::DeleteSecret, step::Install, step::Arm>;

struct BindPlan {
  std::vector<KeyStep> steps;
  // The outcome once every step has run (Rotated's count comes from ClearCache).
  CacheKeyState outcome;
};

// A binding to the server's key text with `grace_s` seconds of offline use
// from `now`:
//   same key (the sealed copy's fingerprint matches): open the sealed copy ->
//     Unlocked; when that copy does not open or holds a key of the wrong
//     length, the key is as lost as under a new server key, so rotate instead
//   new key (fingerprints differ, or the sealed copy did not open): clear the
//     cache, seal a new content key, store it -> Rotated
//   first binding (no readable sealed copy): seal the local key (or a new one),
//     store the sealed copy, delete the local key -> Bound
// and every branch then installs the key, stores the grace copy and arms the
// deadline (now + grace, saturating). Errors before any step: the server key
// text ("cache_key от сервера не base64url" / "... не 32 байта"), a local key
// that is not base64 ("ключ кеша испорчен") or not 32 bytes ("ключ кеша
// неверной длины"), a failed sealing ("ключ кеша не зашифровался").
Result<BindPlan> plan_binding(const KeySecrets& stored, std::string_view server_text,
                              uint64_t grace_s, int64_t now, const KeyFresh& fresh);

// The storage has no server key any more: a server-bound cache is locked at
// once (slot emptied, deadline 0, grace copy deleted; the sealed copy stays,
// so the same server key unlocks it again). A local cache is left as it is
// (no steps).
std::vector<KeyStep> plan_unbinding(bool server_bound);

// What the start of an instance opens the cache with.
struct RestorePlan {
  std::vector<KeyStep> steps;               // secret changes to make first
  std::optional<std::vector<uint8_t>> key;  // the slot at open (none: locked)
  bool server_bound = false;
  int64_t deadline = 0;
  bool locked = false;  // log "кеш закрыт до связи с сервером"
};

// Sealed copy present: opened through a usable grace copy (not past its
// deadline, its key parses, matches the fingerprint and opens the sealed
// copy) -> bound until the grace deadline; an unreadable grace copy -> locked,
// the entry left alone; an unusable one -> deleted, locked.
// Sealed copy absent: the local key (stored as base64) or a new one that is
// stored -> local.
// Errors: a bad local key text ("ключ кеша испорчен"), a key of the wrong
// length ("ключ кеша неверной длины").
Result<RestorePlan> plan_restore(const KeySecrets& stored, int64_t now, const KeyFresh& fresh);

// now + grace seconds, the grace counted as at most 2^63-1 and the sum
// saturating at 2^63-1.
int64_t grace_until(int64_t now, uint64_t grace_s);

}  // namespace bm::cache
