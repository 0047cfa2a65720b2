/*
 * Reads the whole queue once under the queue lock, posts it in batches, and after a batch is
 * accepted or refused as a whole rewrites the queue with the lines that remain. Stored lines pass
 * through read_queued_event into events and through event_value back into JSON, so a batch can
 * hold fewer events than the lines it covers. Progress is counted in lines, while accepted,
 * duplicates and rejected count events. Both reference arguments of flush_telemetry must outlive
 * the coroutine.
 */
#include "diagnostics/telemetry_send.h"

#include "client/json_calls.h"
#include "log/log.h"
#include "runtime/runtime.h"

namespace asio = boost::asio;

namespace bm::diagnostics {

namespace {

constexpr const char* kTarget = "bm_core::telemetry";

// Statuses that condemn the content of the request itself. The 0 that flush_telemetry uses for
// failures without an HTTP status falls outside the set, so a network error keeps the batch
// queued.
bool whole_batch_refused(uint16_t status) {
  return status == 400 || status == 413 || status == 415 || status == 422;
}

void log_refused(std::string_view event_id, std::string_view reason) {
  log::warn(kTarget, "телеметрия: сервер отверг событие " + std::string(event_id) + ": " +
                         std::string(reason));
}

// The event as the upload sends it: keys in byte order, unset fields left
// out.
nlohmann::json event_value(const QueuedEvent& e) {
  nlohmann::json v = nlohmann::json::object();
  v["event_id"] = e.event_id;
  v["ts"] = e.ts;
  v["type"] = e.type;
  if (e.node_id) v["node_id"] = *e.node_id;
  if (e.name) v["name"] = *e.name;
  if (e.bytes) v["bytes"] = *e.bytes;
  if (e.target) v["target"] = *e.target;
  if (e.count) v["count"] = *e.count;
  if (e.window_s) v["window_s"] = *e.window_s;
  return v;
}

}  // namespace

std::optional<QueuedEvent> read_queued_event(std::string_view line) {
  QueuedEvent event;
  json::Error error;
  if (!json::from_text(line, event, error)) return std::nullopt;
  return event;
}

asio::awaitable<Result<FlushReport>> flush_telemetry(TelemetryLines& queue,
                                                     client::ApiClient& client) {
  auto guard = co_await queue.lock().lock();
  queue.forget_line_count();
  auto read = [&queue] { return queue.read_lines(); };
  std::vector<std::string> lines = co_await runtime::spawn_blocking(std::move(read));
  FlushReport report;
  std::vector<std::string> segments{"events"};
  auto url = client.url(segments);
  if (!url) co_return std::move(url).error();
  size_t done = 0;  // lines of the working list already handled
  while (done < lines.size()) {
    // With 250 lines the rounds cover 100, 100 and 50.
    size_t n = std::min(kTelemetryBatch, lines.size() - done);
    std::vector<QueuedEvent> batch;
    for (size_t i = done; i < done + n; ++i) {
      auto event = read_queued_event(lines[i]);
      if (event) batch.push_back(std::move(*event));
    }
    // Nothing is sent or rewritten here. These unreadable lines leave the file only with a later
    // rewrite, so a queue made up of nothing else stays as it is.
    if (batch.empty()) {
      done += n;
      continue;
    }
    nlohmann::json events = nlohmann::json::array();
    for (const auto& e : batch) events.push_back(event_value(e));
    client::ApiRequest request;
    request.method = client::Method::Post;
    request.url = url.value();
    request.body = client::RequestBody::json(nlohmann::json{{"events", std::move(events)}});
    auto answer = co_await client.send(std::move(request));
    if (!answer) {
      const CoreError& error = answer.error();
      uint16_t status = error.kind() == CoreError::Kind::Api ? error.http_status() : 0;
      if (status == 404 || status == 501) {
        // Counts lines, unreadable ones included: a 404 on the second batch of 250 lines gives
        // 150.
        report.left = lines.size() - done;
        co_return report;
      }
      if (!whole_batch_refused(status)) co_return std::move(answer).error();
      // A batch the server can never take would stop the queue for good.
      report.rejected += batch.size();
      std::string reason = std::to_string(status);
      for (const auto& e : batch) log_refused(e.event_id, reason);
    } else {
      // An answer that cannot be read ends the send before the rewrite, so the batch stays queued
      // even though the server may have taken it.
      auto accepted = co_await client.read_json<EventsAccepted>(std::move(answer).value());
      if (!accepted) co_return std::move(accepted).error();
      report.accepted += accepted->accepted;
      report.duplicates += accepted->duplicates;
      report.rejected += accepted->rejected.size();
      for (const auto& r : accepted->rejected) {
        log_refused(r.event_id.value_or("?"), r.reason.value_or(""));
      }
    }
    done += n;
    // The rest comes from the list read at the start, not from the file. A line added meanwhile
    // without the lock would be lost, which is why the guard lives until the coroutine ends.
    std::vector<std::string> rest(lines.begin() + static_cast<std::ptrdiff_t>(done), lines.end());
    auto write = [&queue, rest = std::move(rest)] { return queue.rewrite(rest); };
    Status rewritten = co_await runtime::spawn_blocking(std::move(write));
    if (!rewritten) co_return std::move(rewritten).error();
  }
  co_return report;
}

}  // namespace bm::diagnostics
