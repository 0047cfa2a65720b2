#pragma once

// Binding the instance's content-cache key to the server's key, per storage.

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "client/cache_key_watch.h"

namespace bm {

class Service;
struct StorageEntry;

// One binding step for `storage`: only the first configured storage binds the
// instance's content key (any other returns at once, silently). With the
// client's server key absent a server-bound cache is locked; with one, the
// key is bound with a grace of the larger of the token's whole seconds left
// and the policy's offline grace (the policy's alone without tokens). Every
// outcome ends in the log (target bm_core::service): a rotation at info, a
// binding or unlock at debug, a failure at warn. Both arguments must outlive
// the call.
boost::asio::awaitable<void> bind_cache_key(Service& service, StorageEntry& storage);

// The body of a storage's cache-key task: waits for each change of the
// client's cache key after `receiver` was taken and runs bind_cache_key; a
// change that arrives while a binding runs is seen as one more change. The
// task holds the storage weakly: it ends when the watch closes (the storage's
// client is gone) or the storage entry is no longer alive.
boost::asio::awaitable<void> cache_key_task(std::shared_ptr<Service> service,
                                            std::weak_ptr<StorageEntry> storage,
                                            client::CacheKeyWatch::Receiver receiver);

}  // namespace bm
