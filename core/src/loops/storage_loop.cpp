/*
 * Drives a storage's periodic work: each turn applies the policy, refreshes the signed-in user,
 * sends the self-check if this storage comes first in the settings, and then pauses until the next
 * turn or the stop. The tick, the self-check and the timer come in as seams, so the loop can run
 * with replacements. A step that returns an error does not keep the next one from running.
 */
#include "loops/storage_loop.h"

#include <algorithm>
#include <string>

#include "account/branding.h"
#include "client/api_client.h"
#include "client/ops/server.h"
#include "instance/service.h"
#include "instance/storage_entry.h"
#include "log/log.h"
#include "loops/change_feed.h"
#include "runtime/spawn.h"

namespace bm::loops {

namespace {

namespace asio = boost::asio;

constexpr std::string_view kTarget = "bm_core::service";
constexpr std::chrono::seconds kDefaultInterval{600};
constexpr uint64_t kShortestIntervalS = 30;

asio::awaitable<std::optional<std::string>> first_storage_key(Service& service) {
  auto settings = co_await service.settings().read();
  if (settings->storages.empty()) co_return std::nullopt;
  co_return settings->storages.front().key;
}

}  // namespace

std::chrono::seconds storage_loop_interval(const std::optional<api::Policy>& policy) {
  if (!policy || !policy->report_interval_s) return kDefaultInterval;
  // A policy value of 5 gives 30 s, and one of 900 stays 900 s.
  return std::chrono::seconds(std::max(*policy->report_interval_s, kShortestIntervalS));
}

asio::awaitable<void> refresh_user(Service& service, StorageEntry& entry) {
  auto me = co_await client::me(*entry.client);
  if (!me) co_return;
  // A sign-out during the request: the answer belongs to nobody now.
  if (!co_await entry.client->is_signed_in()) co_return;
  std::optional<std::string> name;
  if (me->display_name) {
    name = me->display_name;
  } else if (me->login) {
    name = me->login;
  }
  co_await entry.user_label.set(std::move(name));
  // This empties the answer, so the name had to be copied out of it before.
  std::optional<api::Me> record = std::move(me).value();
  co_await entry.user.set(record);
  Status photo = co_await refresh_employee_photo(service, entry, record);
  if (!photo) {
    log::warn(kTarget, "фото сотрудника: " + photo.error().display(),
              {{"server", entry.config.server}});
  }
}

asio::awaitable<void> storage_loop(std::shared_ptr<Service> service,
                                   std::shared_ptr<StorageEntry> entry, LoopSeams seams) {
  runtime::StopEvent& stop = entry->stop;
  // Taken once, ahead of the first turn, so that a stop raised during any step is still noticed at
  // the pause. A fresh ticket on each turn could miss one raised just before it.
  const runtime::StopEvent::Ticket ticket = stop.listen();
  for (;;) {
    Status ticked = co_await seams.maintenance_tick(service, entry);
    if (!ticked) log::warn(kTarget, "политика: " + ticked.error().display());

    if (co_await entry->client->is_signed_in()) co_await refresh_user(*service, *entry);

    // Only the first configured storage reports the device's health.
    std::optional<std::string> first = co_await first_storage_key(*service);
    // With no storages configured the key is none, which equals no real key, so nobody reports.
    // The lookup is repeated each turn, so the duty follows a change in the order of the storages.
    if (first == entry->config.key && co_await entry->client->is_signed_in()) {
      Status sent = co_await seams.send_self_check(service);
      if (!sent) log::warn(kTarget, "отчёт самопроверки: " + sent.error().display());
    }

    const std::chrono::seconds interval = storage_loop_interval(service->policy()->get());
    if (co_await pause_or_stop(*seams.timer, interval, stop, ticket)) co_return;
  }
}

void spawn_storage_loops(std::shared_ptr<Service> service, std::shared_ptr<StorageEntry> entry) {
  const std::string key = entry->config.key;
  // This task gets copies of both pointers because the second one takes them by move; moving them
  // here would leave the change feed with null pointers.
  runtime::spawn_detached("storage-loop " + key,
                          storage_loop(service, entry, default_loop_seams()));
  runtime::spawn_detached("changes " + key,
                          changes_loop(std::move(service), std::move(entry), default_loop_seams()));
}

}  // namespace bm::loops
