/*
 * Turns decisions about the cache's content key into action: the key's entries are read from the
 * secret store, a planning function makes steps from them, and run_key_steps performs those steps
 * in order. Binding and unbinding a server key work on an open cache and hold its bind mutex
 * throughout. Opening a cache runs its steps against the store alone, then hands the restored key
 * straight to ContentCache::open. Nothing is rolled back on failure, so the order of the steps
 * decides what state an error leaves behind.
 */
#include "cache/key_store.h"

#include <system_error>

#include "crypto/random.h"
#include "log/log.h"
#include "runtime/async_lock.h"
#include "runtime/runtime.h"
#include "secrets/secret_store.h"

namespace bm::cache {

namespace fs = std::filesystem;
namespace asio = boost::asio;

// A missing entry is a success holding an empty optional, so the caller can tell it from a store
// failure.
asio::awaitable<Result<std::optional<Wrapped>>> Wrapped::deserialize(SecretStore& store,
                                                                     std::string name) {
  auto text = co_await store.get(std::move(name));
  if (!text) co_return std::move(text).error();
  if (!*text) co_return std::optional<Wrapped>{};
  co_return read_wrapped(**text);
}

asio::awaitable<Status> Wrapped::serialize(SecretStore& store, std::string name, Wrapped value) {
  co_return co_await store.set(std::move(name), write_wrapped(value));
}

// An entry that is skipped keeps its default in the result, so an empty field does not prove that
// the store lacks it.
asio::awaitable<Result<KeySecrets>> read_key_secrets(SecretStore& store) {
  KeySecrets s;
  auto wrapped = co_await store.get(std::string(kWrappedKeyEntry));
  if (!wrapped) co_return std::move(wrapped).error();
  s.wrapped = std::move(*wrapped);
  // Only what the decision reads: with a readable sealed copy the local key
  // is never looked at, without one the grace copy is not.
  if (s.wrapped && read_wrapped(*s.wrapped)) {
    auto grace = co_await store.get(std::string(kGraceEntry));
    if (!grace) co_return std::move(grace).error();
    s.grace = std::move(*grace);
  } else {
    auto local = co_await store.get(std::string(kLocalKeyEntry));
    if (!local) co_return std::move(local).error();
    s.local = std::move(*local);
  }
  co_return s;
}

// The steps are taken by value because names and values are moved out of them and key texts are
// wiped in place; a list can be run only once. Since finished steps stay done, their order
// matters: with a SetSecret placed before an Install, a store error leaves the slot as it was.
asio::awaitable<Status> run_key_steps(std::vector<KeyStep> steps, SecretStore& store,
                                      ContentCache* cache, CacheKeyState* outcome) {
  for (auto& s : steps) {
    if (auto* set = std::get_if<step::SetSecret>(&s)) {
      auto st = co_await store.set(std::move(set->name), std::move(set->value));
      if (!st) co_return st;
    } else if (auto* del = std::get_if<step::DeleteSecret>(&s)) {
      auto st = co_await store.remove(std::move(del->name));
      if (!st) co_return st;
    } else if (std::holds_alternative<step::ClearCache>(s)) {
      // The cache is checked only when a step needs it, so with a null cache the store steps ahead
      // of this one have already taken effect.
      if (cache == nullptr) co_return CoreError::other("кеш не открыт");
      // Clearing runs on a blocking thread, off the coroutine's own. The lambda holds a bare
      // pointer, so the cache has to live until the await returns.
      auto clear = [cache] { return cache->clear(); };
      auto n = co_await runtime::spawn_blocking(std::move(clear));
      if (!n) co_return std::move(n).error();
      if (outcome != nullptr) outcome->removed = *n;
    } else if (auto* install = std::get_if<step::Install>(&s)) {
      if (cache == nullptr) co_return CoreError::other("кеш не открыт");
      // An Install without a key empties the slot, which locks the cache; there is nothing to
      // decode.
      if (!install->key) {
        cache->key_slot()->clear();
        continue;
      }
      auto key = decode_cache_key(*install->key);
      // Wiped before the result is checked, so the key text is erased on the failure path too.
      crypto::secure_wipe(*install->key);
      if (!key) co_return std::move(key).error();
      // Waits for blocks being sealed or opened under the slot's read lock, then moves the
      // generation on.
      cache->key_slot()->install(std::move(*key));
    } else if (auto* arm = std::get_if<step::Arm>(&s)) {
      if (cache == nullptr) co_return CoreError::other("кеш не открыт");
      cache->set_binding(arm->server_bound, arm->deadline);
    }
  }
  co_return Status{};
}

asio::awaitable<Result<CacheKeyState>> ContentCache::bind_server_key(SecretStore& store,
                                                                     std::string server_text,
                                                                     uint64_t grace_s,
                                                                     int64_t now) {
  // The server key text is checked before the store is read.
  if (auto server = parse_server_cache_key(server_text); !server) {
    co_return std::move(server).error();
  }
  // Held to the end of the coroutine, so no other bind or unbind can change the entries between
  // reading them and running the plan made from them.
  auto guard = co_await bind_mutex_->lock();
  auto stored = co_await read_key_secrets(store);
  if (!stored) co_return std::move(stored).error();
  // Drawn before planning, so a failure here returns with store and cache unchanged.
  auto fresh = draw_key_fresh();
  if (!fresh) co_return std::move(fresh).error();
  auto plan = plan_binding(*stored, server_text, grace_s, now, *fresh);
  crypto::secure_wipe(fresh->key);
  if (!plan) co_return std::move(plan).error();
  // Copied before the steps are moved out; a ClearCache step then fills in the removed count,
  // which otherwise stays as planned.
  CacheKeyState outcome = plan->outcome;
  auto st = co_await run_key_steps(std::move(plan->steps), store, this, &outcome);
  if (!st) co_return std::move(st).error();
  co_return outcome;
}

asio::awaitable<Status> ContentCache::unbind_server_key(SecretStore& store) {
  auto guard = co_await bind_mutex_->lock();
  // on_grace() is asked under the lock, so a binding running at the same time cannot change the
  // answer before the steps are done.
  co_return co_await run_key_steps(plan_unbinding(on_grace()), store, this, nullptr);
}

asio::awaitable<Result<std::shared_ptr<ContentCache>>> open_content_cache(fs::path dir,
                                                                          uint64_t limit_bytes,
                                                                          SecretStore& store,
                                                                          Clock clock) {
  // Capturing by reference works here because `dir` is a by-value parameter kept in the coroutine
  // frame, which stays alive while this coroutine awaits the thread.
  auto make_dir = [&dir]() -> Status {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return CoreError::io_from(ec);
    return {};
  };
  if (auto st = co_await runtime::spawn_blocking(std::move(make_dir)); !st) {
    co_return std::move(st).error();
  }

  auto stored = co_await read_key_secrets(store);
  if (!stored) co_return std::move(stored).error();
  auto fresh = draw_key_fresh();
  if (!fresh) co_return std::move(fresh).error();
  auto plan = plan_restore(*stored, clock(), *fresh);
  crypto::secure_wipe(fresh->key);
  if (!plan) co_return std::move(plan).error();
  // The store is written before the cache is opened: a key made on a first start is saved before
  // any block can be sealed with it. The other way round, a store failure could leave blocks that
  // no later start can open. With no cache yet, the plan may hold store steps only.
  if (auto st = co_await run_key_steps(std::move(plan->steps), store, nullptr, nullptr); !st) {
    co_return std::move(st).error();
  }

  // Stays null when the plan gives no key; a null key is what KeySlot treats as locked.
  std::shared_ptr<const ContentKey> key;
  if (plan->key) {
    auto decoded = decode_cache_key(*plan->key);
    crypto::secure_wipe(*plan->key);
    if (!decoded) co_return std::move(decoded).error();
    key = std::move(*decoded);
  }
  if (plan->locked) log::info("bm_core::cache", "кеш закрыт до связи с сервером");

  // The clock is moved away only here, after its reading has gone into the plan.
  auto open = [&]() {
    return ContentCache::open(dir, std::move(key), plan->server_bound, plan->deadline, limit_bytes,
                              std::move(clock));
  };
  co_return co_await runtime::spawn_blocking(std::move(open));
}

}  // namespace bm::cache
