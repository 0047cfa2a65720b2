#pragma once

// The operations of a Service that belong to modules built on top of it:
// the telemetry queue, the sync pairs, the local drive, the branding refresh
// and the long-lived loops of a storage. Each is a slot that its module fills
// in default_service_hooks() (frame/default_hooks.h). The service calls a filled
// slot at its point of the start and skips an empty one: until a module
// exists its step does not run, and nothing reports that it did.

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "error/result.h"
#include "settings/storage_config.h"

namespace bm {

class Service;
struct StorageEntry;

namespace telemetry {
class TelemetryQueue;
}
namespace diagnostics {
struct UpdateBuild;
}

struct ServiceHooks {
  // Makes the instance's telemetry queue on the file it is given (the data
  // directory's "telemetry.jsonl"). Cannot fail.
  std::function<std::shared_ptr<telemetry::TelemetryQueue>(const std::filesystem::path& file)>
      telemetry_queue;
  // Brings up one sync pair (its live state in the pairs map, its watcher and
  // worker). A failure is logged by the start and the next pair follows.
  std::function<boost::asio::awaitable<Status>(std::shared_ptr<Service>, PairConfig)> start_pair;
  // Brings up the local drive, and mounts it where the process may. A
  // failure is logged by the start.
  std::function<boost::asio::awaitable<Status>(std::shared_ptr<Service>)> mount_disk;
  // Fetches the server information into the entry and refreshes the
  // storage's branding; the attachment runs it once as a task of its own.
  std::function<boost::asio::awaitable<void>(std::shared_ptr<Service>,
                                             std::shared_ptr<StorageEntry>)>
      refresh_branding;
  // Starts the storage's long-lived loops (the periodic maintenance and the
  // change feed) as tasks of their own and returns at once.
  std::function<void(std::shared_ptr<Service>, std::shared_ptr<StorageEntry>)> spawn_storage_loops;
  // The build's package kind with the key its packages are signed with, or
  // none where updates come from the application store; the update commands
  // ask it each time. Empty: none.
  std::function<std::optional<diagnostics::UpdateBuild>()> update_build;
};

}  // namespace bm
