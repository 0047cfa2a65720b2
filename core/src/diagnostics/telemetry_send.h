#pragma once

// Sending the instance's queued telemetry events to the server: batches of
// at most 100 through POST "events", each answered batch removed from the
// queue file before the next is sent.
//
// The queue itself (recording, validation, the 10,000-line limit) is
// telemetry::TelemetryQueue; sending needs only its TelemetryLines side.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "api/event_rejected.h"
#include "client/api_client.h"
#include "error/result.h"
#include "json/record.h"
#include "runtime/async_lock.h"
#include "telemetry/telemetry_event.h"
#include "telemetry/telemetry_queue.h"

namespace bm::diagnostics {

using telemetry::TelemetryLines;

// One queued event as the sender reads it back: the queue's own event,
// whose fields are not checked again here.
using QueuedEvent = telemetry::TelemetryEvent;

// The line as one event: exactly one JSON value (object or the array of
// the nine values), the three texts present, no key twice. None otherwise.
std::optional<QueuedEvent> read_queued_event(std::string_view line);

// The server's answer to one batch.
struct EventsAccepted {
  uint64_t accepted = 0;
  uint64_t duplicates = 0;
  std::vector<api::EventRejected> rejected;
};

// The counts of one send.
struct FlushReport {
  uint64_t accepted = 0;
  uint64_t duplicates = 0;
  uint64_t rejected = 0;
  uint64_t left = 0;  // lines not handled when a 404 or 501 stopped the send

  bool operator==(const FlushReport&) const = default;
};

// Events per request.
inline constexpr size_t kTelemetryBatch = 100;

// Sends the queue through `client`, holding the queue lock for the whole
// send. Unreadable lines are never sent and leave with the next answered
// batch. A refused event is logged (warn, bm_core::telemetry) "телеметрия:
// сервер отверг событие {}: {}" and leaves with its batch. A batch refused
// as a whole with 400, 413, 415 or 422 can never be taken: each of its
// events counts as refused with the status as reason, and the send goes on.
// 404 and 501 stop the send with `left`; every other failure (another
// status, the network, an answer that is not EventsAccepted: Contract)
// ends it with that error, the batch and what follows still queued.
boost::asio::awaitable<Result<FlushReport>> flush_telemetry(TelemetryLines& queue,
                                                            client::ApiClient& client);

}  // namespace bm::diagnostics

template <>
struct bm::json::Record<bm::diagnostics::QueuedEvent> {
  using T = bm::diagnostics::QueuedEvent;
  static constexpr std::string_view type_name = "TelemetryEvent";
  static constexpr auto fields = std::make_tuple(
      required("event_id", &T::event_id), required("ts", &T::ts), required("type", &T::type),
      optional("node_id", &T::node_id), optional("name", &T::name), optional("bytes", &T::bytes),
      optional("target", &T::target), optional("count", &T::count),
      optional("window_s", &T::window_s));
};

template <>
struct bm::json::Record<bm::diagnostics::EventsAccepted> {
  using T = bm::diagnostics::EventsAccepted;
  static constexpr std::string_view type_name = "EventsAccepted";
  static constexpr auto fields =
      std::make_tuple(defaulted("accepted", &T::accepted), defaulted("duplicates", &T::duplicates),
                      defaulted("rejected", &T::rejected));
};
