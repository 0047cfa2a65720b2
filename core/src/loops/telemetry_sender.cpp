#include "loops/telemetry_sender.h"

#include "client/api_client.h"
#include "diagnostics/telemetry_send.h"
#include "instance/client_for_storage.h"
#include "instance/service.h"
#include "log/log.h"
#include "telemetry/telemetry_queue.h"

namespace bm::loops {

boost::asio::awaitable<void> telemetry_sender(std::shared_ptr<Service> service) {
  const std::shared_ptr<telemetry::TelemetryQueue>& queue = service->telemetry();
  if (!queue) co_return;
  auto client = co_await client_for_storage(*service, std::nullopt);
  if (!client) co_return;
  if (!co_await (*client)->is_signed_in()) co_return;
  auto sent = co_await diagnostics::flush_telemetry(*queue, **client);
  // Offline every event would fail its send: the events wait for the next
  // send, and nothing here is worth a warning.
  if (!sent) {
    log::event(log::Level::Debug, "bm_core::service",
               "телеметрия: отправка позже: " + sent.error().display());
  }
}

}  // namespace bm::loops
