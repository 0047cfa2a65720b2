#pragma once

// Making one instance obey its organisation's policy: the policy fetched
// from one storage's server, stored, and applied to the cache key, the
// cache's limit and contents, the offline copies, the remote wipe, the
// telemetry queue and the drive.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>

#include "error/result.h"

namespace bm {

class Service;
struct StorageEntry;

namespace loops {

// The lifetime of a transformed cache entry when the policy sets none.
inline constexpr uint64_t kTransformedTtlS = 600;

// In this order: GET policy (its failure ends the tick, nothing else runs);
// the policy stored in the cell; while the cache runs on its offline grace
// copy, the key bound when the client holds the server's key, else, when the
// cache is locked, the tokens renewed for it (a failure logged "кеш: ключ
// сервера не получен: {}"); the cache limit (the settings' cache_limit_mb,
// capped by the policy) set and the cache evicted to it; transformed
// entries of the policy's lifetime expired; with offline storage forbidden
// the favourites' copies removed under the favourites lock and the cache
// emptied (failures logged); with the wipe ordered the remote wipe, whose
// failure is the tick's and after which the tick ends; the telemetry queue
// sent (a failure logged "телеметрия: очередь не отправлена: {}"); the drive
// brought up when the policy allows it (its failure dropped), else unmounted
// (its failure is the tick's) and no longer served. Log lines:
// bm_core::service.
boost::asio::awaitable<Status> maintenance_tick(std::shared_ptr<Service> service,
                                                std::shared_ptr<StorageEntry> entry);

}  // namespace loops
}  // namespace bm
