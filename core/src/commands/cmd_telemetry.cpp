// The telemetry commands: one event completed from the arguments, queued and
// sent in the background, and the queue sent on request.

#include <string>

#include "commands/args.h"
#include "commands/dispatcher.h"
#include "diagnostics/telemetry_send.h"
#include "instance/client_for_storage.h"
#include "instance/service.h"
#include "loops/telemetry_sender.h"
#include "runtime/spawn.h"
#include "telemetry/telemetry_queue.h"

namespace bm {
namespace {

namespace asio = boost::asio;
using Json = nlohmann::json;

// Records the event in the queue and replies without waiting for delivery. A missing type becomes
// the empty text and is left to make() to judge; the other fields are optional and stay empty when
// absent.
asio::awaitable<CommandResult> telemetry_event(std::shared_ptr<Service> service, const Json& args) {
  auto made = telemetry::TelemetryEvent::make(args::arg_str(args, "type").value_or(""));
  if (!made) co_return made.error();
  telemetry::TelemetryEvent event = std::move(made).value();
  event.node_id = args::arg_str(args, "node_id");
  event.name = args::arg_str(args, "name");
  event.bytes = args::arg_count(args, "bytes");
  event.target = args::arg_str(args, "target");
  const std::shared_ptr<telemetry::TelemetryQueue>& queue = service->telemetry();
  if (!queue) co_return CoreError::other("очередь телеметрии не открыта");
  Status recorded = co_await telemetry::record_telemetry_event(*queue, std::move(event));
  if (!recorded) co_return recorded.error();
  // Started only after the event is recorded, so the sender can find it. It runs detached: a
  // failed send does not reach this command's reply.
  runtime::spawn_detached("telemetry-send", loops::telemetry_sender(service));
  // Counted after the sender was started, so the number is what is pending at that moment and need
  // not include the event just recorded.
  const uint64_t queued = co_await queue->pending();
  co_return Json{{"queued", queued}};
}

// Unlike telemetry_event, this waits for the sending and reports its counts. The storage's client
// is resolved first, so a storage error comes before the one for a queue that is not open.
asio::awaitable<CommandResult> telemetry_flush(std::shared_ptr<Service> service, const Json& args) {
  auto client = co_await client_for_storage(*service, args::arg_str(args, "storage_key"));
  if (!client) co_return client.error();
  const std::shared_ptr<telemetry::TelemetryQueue>& queue = service->telemetry();
  if (!queue) co_return CoreError::other("очередь телеметрии не открыта");
  auto flushed = co_await diagnostics::flush_telemetry(*queue, **client);
  if (!flushed) co_return flushed.error();
  co_return Json{{"accepted", flushed->accepted},
                 {"duplicates", flushed->duplicates},
                 {"left", flushed->left},
                 {"rejected", flushed->rejected}};
}

constexpr Command kCommands[] = {
    {"telemetry_event", &telemetry_event},
    {"telemetry_flush", &telemetry_flush},
};

}  // namespace

std::span<const Command> telemetry_commands() { return kCommands; }

}  // namespace bm
