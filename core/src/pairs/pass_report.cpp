/*
 * Turns the totals of one pass into a plan and then carries that plan out. plan_pass_report() only
 * computes, so the choice of events, journal lines and retry can be checked without a service.
 * report_pass() performs the plan in order: telemetry, journal, info log. It hands the retry flag
 * back to its caller and schedules nothing itself.
 */
#include "pairs/pass_report.h"

#include <algorithm>

#include "instance/service.h"
#include "log/log.h"
#include "telemetry/telemetry_queue.h"

namespace bm::pairs {

namespace {

constexpr std::string_view kTarget = "bm_core::service";

std::string quoted(std::string_view title) { return "«" + std::string(title) + "»"; }

}  // namespace

PassReport plan_pass_report(std::string_view title, const sync::PassStats& stats,
                            std::chrono::nanoseconds elapsed) {
  PassReport report;
  auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
  // A pass of 0.4 s truncates to 0 whole seconds and is raised to 1, because a window of 0 means
  // "none" in EventPlan and would be left out of the event.
  uint64_t window = static_cast<uint64_t>(
      std::clamp<int64_t>(whole, 1, static_cast<int64_t>(telemetry::kMaxWindowSeconds)));
  uint64_t deleted = uint64_t{stats.deleted_local} + stats.deleted_remote;
  if (stats.downloaded > 0) report.events.push_back({"sync_add", stats.downloaded, window});
  if (deleted > 0) report.events.push_back({"sync_delete", deleted, window});
  // Conflicts go out as single events without count or window: 25 conflicts give 20 events, while
  // the journal line below still says 25.
  for (size_t i = 0; i < std::min<size_t>(stats.conflicts, kMaxConflictEvents); ++i) {
    report.events.push_back({"conflict", 0, 0});
  }

  const std::string t = quoted(title);
  // Moves and created folders are not counted here, so a pass that only moved files writes no
  // "sync" journal line, yet it still gets the info line through the wider test below.
  uint64_t done = uint64_t{stats.uploaded} + stats.downloaded + deleted + stats.conflicts;
  if (done > 0) {
    report.journal.push_back({"sync", t + ": отправлено " + std::to_string(stats.uploaded) +
                                          ", получено " + std::to_string(stats.downloaded) +
                                          ", удалено " + std::to_string(deleted) + ", конфликтов " +
                                          std::to_string(stats.conflicts)});
  }
  for (const auto& skip : stats.skipped)
    report.journal.push_back({"skip", t + ": пропущено " + skip});
  for (const auto& error : stats.errors) report.journal.push_back({"error", t + ": " + error});
  if (stats.stopped) report.journal.push_back({"error", t + ": остановлено: " + *stats.stopped});

  // Errors and the info line exclude each other: a pass with 5 uploads and one error asks for the
  // retry and logs no totals. A stop reason alone does not ask for a retry.
  if (!stats.errors.empty()) {
    report.kick_later = true;
  } else {
    report.info_log = stats.uploaded > 0 || stats.downloaded > 0 || stats.deleted_local > 0 ||
                      stats.deleted_remote > 0 || stats.moved_local > 0 || stats.moved_remote > 0 ||
                      stats.conflicts > 0 || stats.folders_created > 0;
  }
  return report;
}

boost::asio::awaitable<bool> report_pass(Service& service, std::string pair_id, std::string title,
                                         sync::PassStats stats, std::chrono::nanoseconds elapsed) {
  PassReport report = plan_pass_report(title, stats, elapsed);
  // Without a queue only the events are dropped; the journal and the log are still written.
  if (const auto& queue = service.telemetry()) {
    for (const EventPlan& plan : report.events) {
      auto event = telemetry::TelemetryEvent::make(plan.type);
      if (!event) continue;
      if (plan.count > 0) event->count = plan.count;
      if (plan.window_s > 0) event->window_s = plan.window_s;
      Status recorded =
          co_await telemetry::record_telemetry_event(*queue, std::move(event).value());
      if (!recorded) {
        log::warn(kTarget, "телеметрия: событие не записано: " + recorded.error().display());
      }
    }
  }
  for (auto& line : report.journal) co_await journal_push(service, line.kind, std::move(line.text));
  if (report.info_log) {
    log::info(kTarget, "сверка выполнена",
              {{"pair", pair_id},
               {"up", std::to_string(stats.uploaded)},
               {"down", std::to_string(stats.downloaded)},
               {"del_local", std::to_string(stats.deleted_local)},
               {"del_remote", std::to_string(stats.deleted_remote)},
               {"moved", std::to_string(uint64_t{stats.moved_local} + stats.moved_remote)},
               {"conflicts", std::to_string(stats.conflicts)}});
  }
  co_return report.kick_later;
}

}  // namespace bm::pairs
