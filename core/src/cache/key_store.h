#pragma once

// The key binding carried out: the secret store's side of the content key and
// the start-up restore that opens the cache.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "cache/content_cache.h"
#include "cache/key_binding.h"
#include "error/result.h"

namespace bm {
class SecretStore;
}

namespace bm::cache {

// Reads the key's entries a decision needs: the sealed copy, then the grace
// copy when the sealed copy is readable, else the local key. The store's
// errors are returned.
boost::asio::awaitable<Result<KeySecrets>> read_key_secrets(SecretStore& store);

// Runs steps in order against the store and the cache (`cache` may be null
// when the steps only touch the store). The first failure ends the run and is
// returned; the steps before it stay done. `outcome` (when given) gets the
// file count of a ClearCache step.
boost::asio::awaitable<Status> run_key_steps(std::vector<KeyStep> steps, SecretStore& store,
                                             ContentCache* cache, CacheKeyState* outcome);

// The start of an instance: creates the cache folder (with missing parents;
// failure as Io), restores the content key from the store as plan_restore
// decides (making "cache-key" on a first start) and opens the cache with it.
// A locked cache logs "кеш закрыт до связи с сервером" (info, bm_core::cache).
// Errors end the start: the store's, a damaged local key's, the index's.
// `store` must outlive the call.
boost::asio::awaitable<Result<std::shared_ptr<ContentCache>>> open_content_cache(
    std::filesystem::path dir, uint64_t limit_bytes, SecretStore& store, Clock clock = unix_now);

}  // namespace bm::cache
