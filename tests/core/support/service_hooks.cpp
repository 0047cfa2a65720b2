/*
 * Stands in for the work of a service's start: each hook writes a line to the shared HookLog, and
 * the pair and mount hooks can also be made to fail. The lambdas hand `log` by value to named
 * coroutines, whose frames then own it, so a started hook doesn't depend on the ServiceHooks
 * object.
 */
#include "core/support/service_hooks.h"

#include "instance/storage_entry.h"

namespace bm::test {

boost::asio::awaitable<void> record_branding(std::shared_ptr<HookLog> log,
                                             std::shared_ptr<StorageEntry> entry) {
  log->add("branding " + entry->config.key);
  co_return;
}

boost::asio::awaitable<Status> record_pair(std::shared_ptr<HookLog> log, PairConfig pair) {
  log->add("pair " + pair.id);
  // The call is recorded before it fails, so "bad-1" leaves "pair bad-1" in the log.
  if (pair.id.rfind("bad-", 0) == 0) co_return CoreError::message("папка " + pair.id + " пропала");
  co_return Status{};
}

boost::asio::awaitable<Status> record_mount(std::shared_ptr<HookLog> log) {
  log->add("mount");
  // Read without the log's mutex, so a test sets it before the start.
  if (log->mount_fails) co_return CoreError::message("порт занят");
  co_return Status{};
}

ServiceHooks recording_hooks(const std::shared_ptr<HookLog>& log) {
  ServiceHooks hooks;
  hooks.refresh_branding = [log](std::shared_ptr<Service>, std::shared_ptr<StorageEntry> entry) {
    return record_branding(log, std::move(entry));
  };
  hooks.spawn_storage_loops = [log](std::shared_ptr<Service>, std::shared_ptr<StorageEntry> entry) {
    // Recorded during the call itself; the other hooks record once their coroutine runs.
    log->add("loops " + entry->config.key);
  };
  hooks.start_pair = [log](std::shared_ptr<Service>, PairConfig pair) {
    return record_pair(log, std::move(pair));
  };
  hooks.mount_disk = [log](std::shared_ptr<Service>) { return record_mount(log); };
  return hooks;
}

}  // namespace bm::test
