#include "loops/telemetry_sender.h"

#include "diagnostics/telemetry_send.h"
#include "instance/service.h"
#include "instance/storage_entry.h"
#include "log/log.h"
#include "telemetry/telemetry_queue.h"

namespace bm::loops {

boost::asio::awaitable<void> telemetry_sender(std::shared_ptr<Service> service) {
  const std::shared_ptr<telemetry::TelemetryQueue>& queue = service->telemetry();
  if (!queue) co_return;
  std::shared_ptr<StorageEntry> entry = co_await service->active_client();
  if (!entry) co_return;
  auto sent = co_await diagnostics::flush_telemetry(*queue, *entry->client);
  if (!sent) log::warn("bm_core::telemetry", "телеметрия: " + sent.error().display());
}

}  // namespace bm::loops
