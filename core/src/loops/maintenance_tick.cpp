/*
 * Runs one pass that fetches the policy from a storage's server, stores it in the service and
 * brings the local state into line with it. The cache limits and the later decisions read the
 * service's shared policy cell and get no policy passed in, so storing it has to come first. A
 * failed fetch, wipe or unmount ends the pass with that error, while failures to renew the key,
 * remove offline copies or send telemetry are logged and the pass goes on.
 */
#include "loops/maintenance_tick.h"

#include <string>

#include "cache/cache_async.h"
#include "client/api_client.h"
#include "client/ops/account.h"
#include "diagnostics/telemetry_send.h"
#include "favorites/favorites_lock.h"
#include "instance/cache_key_task.h"
#include "instance/service.h"
#include "instance/storage_entry.h"
#include "log/log.h"
#include "loops/remote_wipe.h"
#include "settings/data_dir.h"
#include "telemetry/telemetry_queue.h"

namespace bm::loops {

namespace {

namespace asio = boost::asio;

constexpr std::string_view kTarget = "bm_core::service";

// The cache key while the cache lives on its offline grace copy.
asio::awaitable<void> follow_cache_key(Service& service, StorageEntry& entry) {
  const std::shared_ptr<cache::ContentCache>& cache = service.content_cache();
  if (!cache || !cache->on_grace()) co_return;
  // A key the client already holds is used without a renewal. A cache on grace that is not locked
  // and has no such key is left as it is until a later tick.
  if (entry.client->cache_key()) {
    co_await bind_cache_key(service, entry);
  } else if (cache->is_locked()) {
    // A renewal's answer carries the server's key.
    Status renewed = co_await entry.client->refresh_tokens();
    if (!renewed) log::warn(kTarget, "кеш: ключ сервера не получен: " + renewed.error().display());
  }
}

asio::awaitable<void> apply_cache_limits(Service& service) {
  const std::shared_ptr<cache::ContentCache>& cache = service.content_cache();
  if (!cache) co_return;
  uint64_t limit_mb = 0;
  {
    // The block ends the life of the settings handle before the eviction is awaited; only the
    // number is carried out.
    auto settings = co_await service.settings().read();
    limit_mb = settings->cache_limit_mb;
  }
  cache->set_limit_bytes(service.policy()->cache_limit_bytes(limit_mb));
  (void)co_await cache::evict_to_limit_async(*cache);
  std::optional<api::Policy> policy = service.policy()->get();
  // In seconds. The test is for presence, not size: an unset lifetime gives 600, but a policy
  // value of 0 is passed on as 0.
  const uint64_t ttl = policy && policy->transformed_cache_ttl_s ? *policy->transformed_cache_ttl_s
                                                                 : kTransformedTtlS;
  (void)co_await cache::expire_transformed_async(*cache, ttl);
}

asio::awaitable<void> drop_offline_copies(Service& service) {
  // Under the favourites lock, so a favourites sync running now cannot bring
  // copies back.
  Status removed = co_await favorites::remove_all_copies(favorites_dir(service.data_dir()));
  if (!removed) {
    log::warn(kTarget, "политика: копии избранного не удалены: " + removed.error().display());
  }
  const std::shared_ptr<cache::ContentCache>& cache = service.content_cache();
  if (!cache) co_return;
  Result<uint64_t> cleared = co_await cache::clear_async(*cache);
  if (!cleared) {
    log::warn(kTarget, "политика: кеш не очищен: " + cleared.error().display());
  } else if (*cleared != 0) {
    // An empty cache logs nothing, so a standing ban on offline storage does not add a line on
    // every tick.
    log::info(kTarget, "политика: кеш очищен, файлов " + std::to_string(*cleared));
  }
}

}  // namespace

asio::awaitable<Status> maintenance_tick(std::shared_ptr<Service> service,
                                         std::shared_ptr<StorageEntry> entry) {
  auto fetched = co_await client::policy(*entry->client);
  if (!fetched) co_return std::move(fetched).error();
  // Stored first: a later step's failure leaves the new policy in force.
  service->policy()->set(std::move(fetched).value());

  co_await follow_cache_key(*service, *entry);
  co_await apply_cache_limits(*service);
  if (!service->policy()->offline_allowed()) co_await drop_offline_copies(*service);

  if (service->policy()->wipe_requested()) {
    auto wiped = co_await remote_wipe(service);
    if (!wiped) co_return std::move(wiped).error();
    // Reached also when the wipe answers that it was already done, so while the order stands no
    // tick sends telemetry or mounts the drive.
    co_return Status{};
  }

  if (const auto& queue = service->telemetry()) {
    auto sent = co_await diagnostics::flush_telemetry(*queue, *entry->client);
    if (!sent) log::warn(kTarget, "телеметрия: очередь не отправлена: " + sent.error().display());
  }

  if (service->policy()->mount_allowed()) {
    (void)co_await service->mount_disk();
    co_return Status{};
  }
  // A policy that forbids the drive also stops serving it: unmounted, then
  // both drive slots emptied.
  Status unmounted = co_await service->drive().unmount();
  // On a failed unmount the release below is skipped, and the drive slots are left as they are.
  if (!unmounted) co_return unmounted;
  co_await service->drive().release();
  co_return Status{};
}

}  // namespace bm::loops
